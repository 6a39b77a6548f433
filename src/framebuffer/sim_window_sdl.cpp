// The simulator window, for desktop builds with SDL2. One thread owns every
// SDL call: it shows the newest frame and turns keys into buttons, so the
// main thread never waits on the window system.
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "framebuffer/sim_window.hpp"
#include "input/readers.hpp"
#include "input/translate.hpp"

namespace mirabel {

namespace {

constexpr int kRefreshMs = 16;

std::optional<Button> key_button(SDL_Keycode key) {
    // Return (13) and Escape (27) also lie in the ASCII range tested below, so this switch decides
    // them before the terminal map can.
    switch (key) {
        case SDLK_UP: return Button::Up;
        case SDLK_DOWN: return Button::Down;
        case SDLK_LEFT: return Button::Left;
        case SDLK_RIGHT: return Button::Right;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Button::A;
        case SDLK_ESCAPE: return Button::Menu;
        default: break;
    }
    // SDL gives printable keys their ASCII code. Keys without a character have codes far above
    // 127, which the cast would cut down to an unrelated byte.
    if (key > 0 && key < 128) return translate_terminal_byte(static_cast<unsigned char>(key));
    return std::nullopt;
}

// Callers use show and the destructor while run works on its own thread. The two sides share
// frame_ and dirty_ under mutex_, and stop_ as an atomic; the size stays fixed after construction.
class SdlWindow final : public SimWindow {
public:
    SdlWindow(unsigned width, unsigned height) : width_(width), height_(height) {}

    bool start() {
        std::promise<bool> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] { run(ready); });
        // Waits until run has reported, so the caller learns at once whether a window exists.
        if (started.get()) return true;
        thread_.join();
        return false;
    }

    ~SdlWindow() override {
        // Must be set before the join, because the loop in run ends only on this flag.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    void show(const std::uint32_t* pixels, unsigned width, unsigned height) override {
        // The texture and the upload pitch are fixed to the constructor's size, so a frame of
        // another size is dropped.
        if (width != width_ || height != height_) return;
        std::lock_guard lock(mutex_);
        // A frame not yet picked up is overwritten, so a fast caller skips frames instead of
        // queueing them.
        frame_.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
        dirty_ = true;
    }

private:
    // Each way out of the setup sets ready exactly once; a path without it would leave start
    // waiting forever.
    void run(std::promise<bool>& ready) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            log_line(std::string("[Framebuffer] No simulator window: ") + SDL_GetError());
            ready.set_value(false);
            return;
        }
        SDL_Window* window = SDL_CreateWindow("Mirabel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                              static_cast<int>(width_), static_cast<int>(height_), 0);
        SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
        // RGB888 ignores the alpha byte, as the handheld's panel does.
        SDL_Texture* texture = renderer
                                   ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                       static_cast<int>(width_), static_cast<int>(height_))
                                   : nullptr;
        // Each creation step runs only if the one before it succeeded, so this single test covers
        // window, renderer and texture.
        if (!texture) {
            log_line(std::string("[Framebuffer] No simulator window: ") + SDL_GetError());
            if (renderer) SDL_DestroyRenderer(renderer);
            if (window) SDL_DestroyWindow(window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            ready.set_value(false);
            return;
        }
        log_line("[Framebuffer] Simulator window open: arrows, Enter = A, Escape = Menu, letters as on the terminal");
        ready.set_value(true);
        std::vector<std::uint32_t> local;
        while (!stop_) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT) {
                    // Closing the window only counts as a Menu press; the loop runs on until the
                    // destructor sets stop_.
                    post_button(Button::Menu);
                } else if (e.type == SDL_KEYDOWN) {
                    if (auto b = key_button(e.key.keysym.sym)) post_button(*b);
                }
            }
            {
                std::lock_guard lock(mutex_);
                // Swapping keeps the lock short, so show does not wait for the drawing below, and
                // it hands the old buffer back for reuse. Without a new frame, local is emptied
                // and the drawing is skipped.
                if (dirty_) local.swap(frame_);
                if (!dirty_) local.clear();
                dirty_ = false;
            }
            if (!local.empty()) {
                // The pitch is in bytes: a width of 640 gives 2560.
                SDL_UpdateTexture(texture, nullptr, local.data(), static_cast<int>(width_ * 4));
                SDL_RenderClear(renderer);
                SDL_RenderCopy(renderer, texture, nullptr, nullptr);
                SDL_RenderPresent(renderer);
            }
            SDL_Delay(kRefreshMs);
        }
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    unsigned width_;
    unsigned height_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::uint32_t> frame_;
    bool dirty_ = false;
};

}  // namespace

std::unique_ptr<SimWindow> open_sim_window(unsigned width, unsigned height) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to an empty string counts as unset.
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return nullptr;
    auto window = std::make_unique<SdlWindow>(width, height);
    // start has already joined the thread when it returns false.
    if (!window->start()) return nullptr;
    return window;
}

}  // namespace mirabel
