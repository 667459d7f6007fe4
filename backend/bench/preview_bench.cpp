// SPDX-License-Identifier: GPL-3.0-or-later
// A popular video's info JSON is a few megabytes; reading it into a preview
// should cost about what the JSON library alone needs to parse the bytes.
#include <benchmark/benchmark.h>

#include "inspection/inspection.hpp"

namespace pellora {
namespace {

// ASCII with \u escapes and surrogate pairs, shaped like yt-dlp's output:
// many formats with fragment lists, and captions in many languages.
std::string info_json(std::size_t target_bytes) {
  Json info = {{"id", "dQw4w9WgXcQ"},
               {"title", "Fl\u00fcgel \U0001F3B9 live \u2014 \u6f14\u594f\u4f1a"},
               {"thumbnail", "https://i.example.com/vi/dQw4w9WgXcQ/maxresdefault.jpg"},
               {"duration", 212.5}};
  std::string description;
  for (int i = 0; i < 200; ++i) description += "Line \u00e9\u00e8 \U0001F600 caf\u00e9 \u2764\n";
  info["description"] = description;
  const int heights[] = {144, 240, 360, 480, 720, 1080, 1440, 2160};
  Json formats = Json::array();
  for (int i = 0; i < 160; ++i) {
    // Every fifth format is audio, 32 of the 160, with no height and no video codec.
    const bool audio = i % 5 == 0;
    Json fragments = Json::array();
    for (int f = 0; f < 40; ++f)
      fragments.push_back(
          {{"path", "sq/" + std::to_string(f) + "/range/" + std::to_string(f * 4096)},
           {"duration", 5.005}});
    formats.push_back({{"format_id", std::to_string(100 + i)},
                       {"url", "https://rr3---sn.example.com/videoplayback?expire=1700000000&id=" +
                                   std::string(600, 'a' + i % 26)},
                       {"ext", audio ? "m4a" : (i % 2 ? "webm" : "mp4")},
                       {"vcodec", audio ? "none" : (i % 2 ? "vp09.00.40.08" : "avc1.640028")},
                       {"acodec", audio ? "mp4a.40.2" : "none"},
                       {"height", audio ? Json() : Json(heights[i % 8])},
                       {"fps", 30},
                       {"tbr", 1234.567},
                       {"fragments", fragments},
                       {"http_headers", {{"User-Agent", "Mozilla/5.0"}, {"Accept", "*/*"}}}});
  }
  info["formats"] = formats;
  Json captions = Json::object();
  // Measured with the same compact, ASCII-only settings as the final dump, since an escaped
  // character takes six bytes or twelve.
  std::size_t size = info.dump(-1, ' ', true).size();
  // Adds one language at a time until the running size reaches the target. If the formats alone
  // reach it, there are no captions. The size is an estimate, so the result lands near the target,
  // not exactly on it.
  for (int lang = 0; size < target_bytes; ++lang) {
    Json tracks = Json::array();
    for (const char* ext : {"json3", "srv1", "srv2", "srv3", "ttml", "vtt"})
      tracks.push_back(
          {{"ext", ext},
           {"url", "https://www.example.com/api/timedtext?lang=l" + std::to_string(lang) +
                       "&fmt=" + ext + "&" + std::string(900, 'x')},
           {"name", "Sprache \u00fc\u00f6 \U0001F30D " + std::to_string(lang)}});
    // Counted before the move below empties the tracks. The 10 roughly covers the key and its
    // punctuation, and adding up spares a dump of the whole document on each pass.
    size += tracks.dump(-1, ' ', true).size() + 10;
    captions["l" + std::to_string(lang)] = std::move(tracks);
  }
  info["automatic_captions"] = std::move(captions);
  // yt-dlp writes pure ASCII: everything else as \u escapes.
  return info.dump(-1, ' ', true);
}

// Built once, on the first call, and shared. Callers fetch it before their loops, so building the
// 3 MiB is not timed.
const std::string& document() {
  static const std::string text = info_json(3 * 1024 * 1024);
  return text;
}

void BM_PlainParse(benchmark::State& state) {
  const auto& text = document();
  // The parsed tree is a temporary, so the time includes freeing it as well as building it.
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["document_bytes"] = static_cast<double>(text.size());
}

// Reads the same text as the plain parse, so the two rates can be compared directly.
void BM_PreviewFromInfoJson(benchmark::State& state) {
  const auto& text = document();
  for (auto _ : state) {
    auto preview = preview_from_text(text);
    if (!preview) state.SkipWithError(preview.error().c_str());
    benchmark::DoNotOptimize(preview);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The same bytes with one broken title character: the mended path.
void BM_PreviewFromInfoJsonWithLoneSurrogate(benchmark::State& state) {
  // A copy, because the shared document must stay whole for the other benchmarks.
  std::string text = document();
  // Twelve characters, the two escapes of one pair, give way to a high surrogate followed by a
  // plain and an escaped space. If the pair were absent, find would return npos and replace would
  // throw.
  text.replace(text.find("\\ud83c\\udfb9"), 12, "\\ud83c \\u0020");
  for (auto _ : state) {
    auto preview = preview_from_text(text);
    if (!preview) state.SkipWithError(preview.error().c_str());
    benchmark::DoNotOptimize(preview);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// All three report in milliseconds, so they can be read side by side.
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewFromInfoJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewFromInfoJsonWithLoneSurrogate)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellora

BENCHMARK_MAIN();
