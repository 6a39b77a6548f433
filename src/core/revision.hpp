// The program revision this build carries. The 64-bit handheld and the
// desktop build release 1.4.4; the 32-bit handheld ships the previous
// release, 1.4.3, whose few differences read kRevision.
#pragma once

#ifndef MIRABEL_REVISION
#define MIRABEL_REVISION 144
#endif

namespace mirabel {

enum class Revision { R143 = 143, R144 = 144 };

inline constexpr Revision kRevision = static_cast<Revision>(MIRABEL_REVISION);
inline constexpr const char* kProgramVersion = MIRABEL_REVISION == 143 ? "1.4.3" : "1.4.4";
inline constexpr const char* kVersionLine = "MIRABEL Native v0.1.0 for TrimUI (Direct Framebuffer)";

// What this build runs on, as the settings dialog names it.
#if defined(__aarch64__)
inline constexpr const char* kBuildTarget = "arm64-musl";
#elif defined(__arm__)
inline constexpr const char* kBuildTarget = "armv7-hf";
#elif defined(__x86_64__)
inline constexpr const char* kBuildTarget = "x86_64 desktop";
#else
inline constexpr const char* kBuildTarget = "desktop";
#endif

}  // namespace mirabel
