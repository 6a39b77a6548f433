/*
 * Connects the interfaces the screens use to the real network, player, updater, framebuffer and
 * download queue. Calls that take a CancelToken do their work on the calling thread, through a
 * runner built for that one call or a resolver given the token. The subscription feed and the
 * suggestions run on detached threads instead: the result is left in a slot, needs_redraw is
 * raised, and the main loop collects it with a take call. The region and the player settings are
 * shared guarded values, read when a request is made, so a change applies from the next request.
 * Playback looks for a downloaded file before it turns to a stream.
 */
#include "main/program_services.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "base/file_io.hpp"
#include "base/read_bounds.hpp"
#include "core/revision.hpp"
#include "download/download_video.hpp"
#include "player/answer/resolve.hpp"
#include "player/features/chapter_jumps.hpp"
#include "player/features/details_row.hpp"
#include "player/features/listen_in_background.hpp"
#include "player/features/segment_skips.hpp"
#include "player/screen/osd.hpp"
#include "ui/screens.hpp"
#include "updater/check.hpp"
#include "updater/install.hpp"
#include "youtube/channel.hpp"
#include "youtube/comments.hpp"
#include "youtube/curl.hpp"
#include "youtube/playlist.hpp"
#include "youtube/search.hpp"
#include "youtube/suggest.hpp"
#include "youtube/thumbnail.hpp"
#include "youtube/thumbnail_fetch.hpp"
#include "youtube/trust.hpp"
#include "youtube/watch_details.hpp"

namespace mirabel {

std::vector<VideoItem> YouTubeVideos::fetch_videos(const std::string& query, CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return mirabel::fetch_videos(shared_, query, YouTubeHosts{}, runner);
}

std::optional<std::vector<VideoItem>> YouTubeVideos::search_videos(const std::string& query, CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    return search_online(shared_, query, YouTubeHosts{}, runner);
}

std::optional<std::vector<VideoItem>> YouTubeVideos::search_filtered(const std::string& query,
                                                                     const std::string& params, CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    // Differs from search_videos only in handing on params, the filter for the search.
    return search_online(shared_, query, YouTubeHosts{}, runner, params);
}

Result<WatchDetails> YouTubeVideos::watch_details(const std::string& video_id, CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    // The region is copied out of its guard before the request starts, so the lock is not held
    // while the network is waited for.
    return fetch_watch_details(video_id, shared_.region->get(), YouTubeHosts{}, runner);
}

Result<CommentPage> YouTubeVideos::comment_page(const std::string& token, CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    return fetch_comment_page(token, shared_.region->get(), YouTubeHosts{}, runner);
}

std::vector<VideoItem> YouTubeVideos::fetch_more_videos(const std::string& query, CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    return mirabel::fetch_more_videos(shared_, query, YouTubeHosts{}, runner);
}

void YouTubeVideos::request_thumbnail(const std::string& url) { (void)mirabel::request_thumbnail(shared_, url); }

Result<VideoPage> YouTubeVideos::channel_page(const std::string& channel_id, const std::string& name,
                                              const std::string& token, CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    return fetch_channel_page(channel_id, name, token, shared_.region->get(), YouTubeHosts{}, runner);
}

Result<VideoPage> YouTubeVideos::playlist_page(const std::string& playlist_id, const std::string& token,
                                               CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    auto page = fetch_playlist_page(playlist_id, token, shared_.region->get(), YouTubeHosts{}, runner);
    // A failed fetch is passed on as its error; only a page that arrived can report skipped
    // entries.
    if (!page) return page.error();
    if (page->skipped > 0) {
        log_line("[YouTube] " + std::to_string(page->skipped) + " entries of playlist " + playlist_id +
                 " cannot be played (private or deleted); skipped");
    }
    return VideoPage{std::move(page->videos), std::move(page->token), page->skipped};
}

Result<std::vector<VideoItem>> YouTubeVideos::channel_playlists(const std::string& channel_id, const std::string& name,
                                                                CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    auto cards = fetch_channel_playlists(channel_id, shared_.region->get(), YouTubeHosts{}, runner);
    if (!cards) return cards.error();
    std::vector<VideoItem> items;
    for (auto& card : *cards) {
        // Cards without an owner are given the channel whose page was asked for, both name and id.
        // This has to come before playlist_card_item, which builds the item from the card. Cards
        // that name an owner keep it.
        if (card.owner.empty()) {
            card.owner = name;
            card.owner_id = channel_id;
        }
        items.push_back(playlist_card_item(card));
    }
    return items;
}

Result<std::vector<VideoItem>> YouTubeVideos::related_videos(const std::string& video_id, CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    return fetch_related(video_id, shared_.region->get(), YouTubeHosts{}, runner);
}

Result<std::string> YouTubeVideos::channel_of(const std::string& video_id, CancelToken* cancel) {
    CancellableRunner runner(real_machine(), cancel);
    return resolve_channel(video_id, YouTubeHosts{}, runner);
}

namespace {

// A merged list younger than this is shown as it is, but for the channels
// whose feed failed at its refresh.
constexpr auto kFeedFreshFor = std::chrono::minutes(15);

bool whole_refresh_due() {
    const auto age = subscriptions_feed_age();
    // No known age counts as due. The limit itself is included: at 14 min 59 s the list is still
    // fresh, at exactly 15 min it is not.
    return !age || *age >= kFeedFreshFor;
}

}  // namespace

// A fresh list is still stale while some channel waits to be asked again; the refresh then asks
// only those channels.
bool YouTubeVideos::subscription_feed_stale() { return whole_refresh_due() || !load_feed_retries().empty(); }

// Runs one piece of work at a time on a detached thread. The thread captures copies of slot_, the
// redraw flag and the work instead of this object, so whatever the work needs must be captured by
// it too. The work runs without the lock, which is taken only to store the result.
template <class T>
template <class Work>
void YouTubeVideos::HandOver<T>::start(const std::shared_ptr<std::atomic<bool>>& redraw, Work work) {
    // exchange sets running and returns its old value in one locked step, so two callers cannot
    // both start a thread. If work is already running the new work is dropped, not queued; callers
    // that must not lose a request have to note it elsewhere, as subscribed_to does.
    if (!slot_->with([](Slot& s) { return !std::exchange(s.running, true); })) return;
    std::thread([slot = slot_, redraw, work = std::move(work)] {
        T result = work();
        // Clearing running and storing the result under one lock means nobody sees the work ended
        // without its result. A result not yet taken is replaced.
        slot->with([&](Slot& s) {
            s.running = false;
            s.done = std::move(result);
        });
        // Raised after the result is stored, so the redraw it asks for does not come before there
        // is something to take.
        redraw->store(true);
    }).detach();
}

void YouTubeVideos::refresh_subscription_feed(const std::vector<Channel>& channels) {
    // The channels are captured by copy, as the caller's list may change or go away while the
    // thread runs.
    feed_.start(shared_.needs_redraw, [channels] {
        // A list still fresh asks again only the channels that failed.
        const bool whole = whole_refresh_due();
        std::vector<Channel> asked = channels;
        if (!whole) {
            const auto retries = load_feed_retries();
            // Keeps only the channels noted for another try: with A, B and C subscribed and B
            // noted, only B is asked. Noted ids that are no longer subscribed to drop out here, as
            // they are not in the list.
            std::erase_if(asked, [&](const Channel& c) {
                return std::find(retries.begin(), retries.end(), c.id) == retries.end();
            });
        }
        // The kept list and the full set of channels go along with those asked, since a partial
        // refresh covers only some of the subscriptions.
        FeedRefresh refresh = fetch_subscription_feeds(asked, load_kept_feed(), channels);
        // A refresh where every feed failed keeps the list there was.
        if (refresh.failed < refresh.channels) save_subscriptions_feed(refresh.dated, whole);
        // Asked again next time: the feeds that failed, and channels
        // subscribed to while this refresh ran.
        std::vector<std::string> again = refresh.failed_ids;
        // The notes are read afresh, not reused from before the fetch, because subscribed_to may
        // have added to them meanwhile. An id that was asked is left out here: it either succeeded
        // or already stands in failed_ids. With A and B asked, B failed and C added during the
        // fetch, the new notes are B and C.
        for (const std::string& id : load_feed_retries()) {
            const bool was_asked =
                std::any_of(asked.begin(), asked.end(), [&](const Channel& c) { return c.id == id; });
            if (!was_asked && std::find(again.begin(), again.end(), id) == again.end()) again.push_back(id);
        }
        save_feed_retries(again);
        return refresh;
    });
}

void YouTubeVideos::subscribed_to(const Channel& channel, const std::vector<Channel>& subscribed) {
    auto retries = load_feed_retries();
    // The note does two jobs. While the list is fresh, a refresh asks only noted channels, so
    // without it the new one would be passed over. And if a refresh is already running, the one
    // started below is dropped, but the running one finds the note at its end and keeps it for the
    // next. It must therefore be saved before the refresh starts.
    if (std::find(retries.begin(), retries.end(), channel.id) == retries.end()) retries.push_back(channel.id);
    save_feed_retries(retries);
    refresh_subscription_feed(subscribed);
}

void YouTubeVideos::unsubscribed_from(const std::string& channel_id) {
    auto kept = load_kept_feed();
    // Drops the channel's videos from the kept list without a request, and writes the list only if
    // something was removed. The false marks it as no whole refresh, as for a partial one.
    if (std::erase_if(kept, [&](const FeedVideo& f) { return f.video.channel_id == channel_id; }) > 0) {
        save_subscriptions_feed(kept, false);
    }
    auto retries = load_feed_retries();
    // Without this the channel's id would stay noted, and the feed would keep counting as stale.
    if (std::erase(retries, channel_id) > 0) save_feed_retries(retries);
}

std::optional<FeedRefresh> YouTubeVideos::take_refreshed_feed() { return feed_.take(); }

void YouTubeVideos::request_suggestions(const std::string& text) {
    // The text travels with its answer, so the receiver can tell which text the suggestions belong
    // to, even if more has been typed since. A request made while another runs starts nothing.
    suggestions_.start(shared_.needs_redraw, [text, region = shared_.region->get()] {
        return SuggestionAnswer{text, fetch_suggestions(text, region)};
    });
}

std::optional<SuggestionAnswer> YouTubeVideos::take_suggestions() { return suggestions_.take(); }

Result<UpdateInfo> ServerUpdates::check_for_update() {
    auto info = mirabel::check_for_update(kProgramVersion);
    if (!info) return info;
    // Versions noted as rolled back are filtered out before the offer is both returned and
    // remembered, so install_update later compares against what the caller was shown. A failed
    // check leaves the earlier offer in place.
    UpdateInfo offered = without_rolled_back(std::move(*info), rolled_back_versions("."));
    checked_ = offered;
    return offered;
}

Status ServerUpdates::install_update(const std::string& download_url) {
    // The signature address and the version number are known only for the offer last checked, so
    // both are used only when the address to install is that offer's.
    const bool checked = download_url == checked_.download_url;
    Status installed = mirabel::install_update(download_url, UpdaterConfig{}, update_api_key(), real_machine(),
                                               checked ? checked_.signature_url : std::string());
    // An unsigned package's version is not offered again.
    if (!installed && installed.message() == kUnsignedUpdate && checked) {
        // Failing to write the note is only logged; the caller still gets the result of the
        // installation itself.
        if (Status kept = remember_unsigned_version(UpdaterConfig{}, checked_.latest_version); !kept) {
            log_line("[Updater] The unsigned version could not be noted: " + kept.message());
        }
    }
    return installed;
}

// Made at its first use and never destroyed, as threads resolve to the end.
ClientChain& program_client_chain() {
    // A function-local static is initialised once even if several threads arrive together, so all
    // resolvers share one chain.
    static ClientChain* const chain = new ClientChain(kCacheDir);
    return *chain;
}

namespace {

// The player request of the program, choosing by the quality setting of the
// moment.
auto stream_resolver(std::shared_ptr<Guarded<PlayerSettings>> settings) {
    // The closure holds the shared settings, not a copy of the quality, and reads them at each
    // call. A quality chosen between two videos thus applies to the second.
    return [settings = std::move(settings)](const std::string& id, CancelToken* cancel) {
        return resolve_stream(id, {}, real_machine(), cancel, preference_for_quality(settings->get().quality),
                              &program_client_chain());
    };
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here. settings_
// must stay declared after prefetch_, context_ and background_, which copy the pointer that
// settings_ moves away. The context and the sleep timer's callbacks point back into this object,
// so it must stay where it was built. The timer is owned through the unique_ptr handed to
// features_; sleep_timer_ is only a plain pointer to it.
PlayerPlayback::PlayerPlayback(TextRenderer& text, InputQueue& input, Machine& machine,
                               std::shared_ptr<Guarded<PlayerSettings>> settings,
                               std::shared_ptr<Guarded<std::string>> region)
    : volume_(machine),
      prefetch_([resolve = stream_resolver(settings)](const std::string& id) { return resolve(id, nullptr); }, machine),
      context_{text,
               input,
               machine,
               volume_,
               proxy_,
               stream_resolver(settings),
               [](const ResolvedStream& s) { return start_proxy(s); },
               kRevision,
               &prefetch_},
      background_(machine, proxy_, stream_resolver(settings), &input),
      settings_(std::move(settings)) {
    context_.settings = settings_;
    context_.commands = &commands_;
    context_.now_playing = &now_playing_;
    background_.publish_to(&now_playing_);
    (void)features_.add(std::make_unique<ChapterJumps>());
    (void)features_.add(std::make_unique<DetailsRow>());
    // Before the rest: a key during the sleep timer's fade only cancels it.
    sleep_timer_ = new SleepTimer(
        SleepTimerSeams{[&machine] { return machine.now(); }, [this](int percent) { volume_.fade(percent); },
                        [this](const VideoItem& card) { return !last_of_run_ || last_of_run_(card); }});
    (void)features_.add(std::unique_ptr<PlayerFeature>(sleep_timer_));
    (void)features_.add(std::make_unique<ListenInBackground>(kRevision));
    (void)features_.add(std::make_unique<SegmentSkips>(
        machine, settings_, [](const std::string& id, const std::vector<std::string>& categories, CancelToken* cancel) {
            return fetch_segments(id, categories, kSegmentsHost, real_machine(), cancel);
        }));
    // The player and the background audio are given the same feature set, so a feature such as the
    // sleep timer keeps one state across both.
    context_.features = &features_;
    background_.use_features(&features_);
    // The region is read at each call, so a change made in the settings applies to the next
    // chapters request; without a shared region "US" is used.
    context_.service_chapters = [region = std::move(region)](const std::string& id, CancelToken* cancel) {
        CancellableRunner runner(real_machine(), cancel);
        return fetch_service_chapters(id, region ? region->get() : std::string("US"), YouTubeHosts{}, runner);
    };
}

SessionResult PlayerPlayback::play_video(const VideoItem& video, std::uint32_t start, const std::string& notice,
                                         PlayOrigin origin) {
    // A finished download is preferred, which needs no stream to be resolved. With no download
    // service set, or no file for this id, playback goes on to the stream below.
    if (downloads_) {
        if (auto file = downloads_->file_of(video.id)) return play_local_video(context_, video, *file, start, notice);
    }
    return mirabel::play_video(context_, video, start, notice, origin);
}

Result<SessionResult> PlayerPlayback::background_stream(const VideoItem& video, std::uint32_t start) {
    if (downloads_) {
        if (auto file = downloads_->file_of(video.id)) {
            // A local file is read directly, so the proxy is released before the file becomes the
            // input. The speed is taken from the settings at this moment, and the start position
            // is carried over unchanged.
            context_.proxy.release();
            return minimized_at(MediaInput::of_file(*file), start, video_length(video, nullptr),
                                settings_->get().speed_percent);
        }
    }
    return start_background_stream(context_, video, start);
}

void FramebufferDisplay::blank() {
    Framebuffer& fb = text_.target();
    // Writes the same value to every pixel; present comes after it, so the whole blank frame is
    // shown at once.
    std::fill(fb.pixels.begin(), fb.pixels.end(), 0xFF000000u);
    fb.present();
}

void FramebufferDisplay::redraw(const AppState& state) {
    draw_screen(text_, state, shared_);
    text_.target().present();
}

namespace {

// The thumbnail beside a finished download: the grid's cached copy, or
// the address fetched again; only an image is kept.
void keep_thumbnail(const VideoItem& video, const std::string& path) {
    // The cached copy counts only if it can be read within the size limit and decodes as an image;
    // a damaged one falls through to the fetch below.
    if (auto cached = read_file(thumbnail_cache_path(video.thumbnail_url, kCacheDir), kThumbnailBytes);
        cached && decode_image(*cached)) {
        (void)write_file_atomic(path, *cached);
        return;
    }
    // The address comes with the video's data, so it is fetched only if it belongs to the service.
    if (!is_service_url(video.thumbnail_url)) return;
    // The answer may be at most 4 * 1024 * 1024 = 4,194,304 bytes. It is written only after it
    // decodes, so an error page is not kept as a picture; on failure the download simply has no
    // thumbnail.
    const auto fetched = run_curl(thumbnail_args(video.thumbnail_url), 4 * 1024 * 1024);
    if (fetched && fetched->succeeded() && decode_image(fetched->out)) (void)write_file_atomic(path, fetched->out);
}

DownloadSeams program_download_seams(std::shared_ptr<Guarded<PlayerSettings>> settings) {
    DownloadSeams seams;
    // Downloads resolve through the same chain and quality setting as playback, but with no cancel
    // token.
    seams.resolve = [resolve = stream_resolver(std::move(settings))](const std::string& id) {
        return resolve(id, nullptr);
    };
    seams.keep_thumbnail = keep_thumbnail;
    return seams;
}

}  // namespace

ProgramDownloads::ProgramDownloads(std::shared_ptr<Guarded<PlayerSettings>> settings)
    : queue_(program_download_seams(std::move(settings))) {}

// The Downloads tab's thumbnails come back into the grid's cache from
// their kept copies when the cache let them go.
std::vector<DownloadEntry> ProgramDownloads::downloads() {
    auto entries = queue_.entries();
    for (const auto& e : entries) {
        // The id becomes part of a file name below, so one that is not safe for that is passed
        // over, as are downloads that are not done.
        if (e.state != DownloadEntry::State::Done || !is_file_safe_id(e.video.id)) continue;
        const std::string cached = thumbnail_cache_path(e.video.thumbnail_url, kCacheDir);
        // A thumbnail still in the cache is left alone, so repeated calls write only what has gone
        // missing.
        if (file_exists(cached)) continue;
        if (auto kept = read_file(std::string(kDownloadsDir) + "/" + e.video.id + ".jpg", kThumbnailBytes)) {
            (void)write_file_atomic(cached, *kept, Sync::None);
        }
    }
    return entries;
}

std::uint64_t ProgramDownloads::bytes_on_card(const std::string& id) {
    // Checked before any path is built from the id; an id unfit for a file name counts as nothing
    // stored.
    if (!is_file_safe_id(id)) return 0;
    std::uint64_t bytes = 0;
    for (const char* stream : {"video", "audio"}) {
        struct stat st {};
        // A part that does not exist adds nothing: 3,000,000 bytes of video with no audio file yet
        // gives 3,000,000, and 500,000 bytes of audio later make it 3,500,000.
        if (::stat(part_file(".", id, stream).c_str(), &st) == 0) bytes += static_cast<std::uint64_t>(st.st_size);
    }
    return bytes;
}

}  // namespace mirabel
