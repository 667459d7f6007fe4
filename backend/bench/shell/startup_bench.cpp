// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up to the page's first command, and the memory of the UI process and
// its web processes once the window has settled, beside a minimal WebKitGTK window with
// default settings that loads a one-line page. Every run is a fresh process on
// a private X server; the time counts from spawning it to its report. The
// "history-N" runs start with N downloads in the history and Debian's yt-dlp
// as the managed copy, and count until the downloads screen is shown. The
// "burst-N" runs then measure the web process's CPU through a burst of
// progress events, and "quiet-N" through the same time with the same cards
// and no events. The "search-N" runs type into the search field, key by key,
// and take each key's time from the window's key press until the web view has
// drawn the list it filters; a long and a short history run side by side.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../sample_history.hpp"
#include "desktop.hpp"
#include "downloads/download_records.hpp"
#include "shell/shell.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

std::string self_path;

// Proportional set size of the process, in kB.
long pss_kb(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

// The fields of /proc/<pid>/stat after the command name, the state (the
// third) first; none once the process is gone.
std::vector<std::string> stat_fields(pid_t pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size()) return {};
  std::istringstream rest(line.substr(close + 2));
  return {std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
}

std::string process_name(pid_t pid) {
  std::ifstream comm(fmt::format("/proc/{}/comm", pid));
  std::string name;
  std::getline(comm, name);
  return name;
}

// The process and everything it started, directly or not.
std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    auto fields = stat_fields(pid);
    if (fields.size() < 2) continue;
    pid_t parent = std::stoi(fields[1]);
    children.emplace(parent, pid);
  }
  closedir(proc);
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

long tree_pss_kb() {
  long total = 0;
  for (pid_t pid : process_tree(getpid())) {
    total += pss_kb(pid);
    if (getenv("PELLORA_BENCH_DETAIL"))
      fmt::print(stderr, "{} {} kB\n", process_name(pid), pss_kb(pid));
  }
  return total;
}

constexpr guint kSettleMs = 1500;
int ready_fd_for_preview = -1;

// Ready: the parent takes the time from the first line. The memory follows
// once the window has settled (drawn, idle), on the second line.
void report_ready(int fd) {
  static bool reported = false;
  if (std::exchange(reported, true)) return;
  (void)!write(fd, "ready\n", 6);
  g_timeout_add(
      kSettleMs,
      [](gpointer data) -> gboolean {
        std::string line = fmt::format("{}\n", tree_pss_kb());
        (void)!write(GPOINTER_TO_INT(data), line.data(), line.size());
        _exit(0);
      },
      GINT_TO_POINTER(fd));
}

// Polls the page until the script is true, then calls `then` once.
void when_true(WebKitWebView* view, std::string script, void (*then)()) {
  struct Poll {
    WebKitWebView* view;
    void (*then)();
    std::string script;
    bool shown = false;
  };
  // The child process ends with the measurement: the poll lives until then.
  auto* poll = new Poll{view, then, std::move(script)};
  g_timeout_add(
      5,
      [](gpointer data) -> gboolean {
        auto* poll = static_cast<Poll*>(data);
        webkit_web_view_evaluate_javascript(
            poll->view, poll->script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              auto* poll = static_cast<Poll*>(data);
              JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                           result, nullptr);
              if (value && jsc_value_to_boolean(value) && !std::exchange(poll->shown, true))
                poll->then();
              if (value) g_object_unref(value);
            },
            poll);
        return poll->shown ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      poll);
}

// The page shows the downloads screen once the library is in the document
// with the whole history behind its first card.
void when_library_shown(WebKitWebView* view, std::size_t count, void (*then)()) {
  when_true(view,
            fmt::format("document.querySelector('.library article[aria-setsize=\"{}\"]') "
                        "!== null",
                        count),
            then);
}

std::size_t history_size(const std::string& variant) {
  return std::stoul(variant.substr(variant.find('-') + 1));
}

// A data folder with `count` downloads, settings that skip the update check
// and a managed copy; the same folder for every run of one variant.
std::string seed_data_home(std::size_t count) {
  auto home = testing::PrivateDesktop::get().root() / fmt::format("history-{}", count);
  auto data_dir = home / "pellora";
  if (!std::filesystem::exists(data_dir / kHistoryFile)) {
    std::filesystem::create_directories(data_dir);
    (void)persist_downloads(data_dir, bench::sample_history(count));
    AppSettings settings = default_settings();
    settings.always_check_updates = false;
    (void)save_settings(data_dir, settings);
    std::filesystem::copy_file("/usr/bin/yt-dlp", data_dir / "yt-dlp");
  }
  return home.string();
}

// The history of ten and, as the managed copy, a stand-in that answers every
// probe with the info JSON of one video ("preview-1") or of a playlist of N
// flat entries ("playlist-N"), without thumbnails the page would fetch.
constexpr std::size_t kPreviewHistory = 10;

std::string seed_preview_home(const std::string& variant) {
  auto home = testing::PrivateDesktop::get().root() / variant;
  auto data_dir = home / "pellora";
  if (!std::filesystem::exists(data_dir / kHistoryFile)) {
    std::filesystem::create_directories(data_dir);
    (void)persist_downloads(data_dir, bench::sample_history(kPreviewHistory));
    AppSettings settings = default_settings();
    settings.always_check_updates = false;
    (void)save_settings(data_dir, settings);
    Json info = {
        {"title", "A fairly ordinary video title"},
        {"duration", 600},
        {"formats", {{{"vcodec", "avc1"}, {"acodec", "mp4a"}, {"ext", "mp4"}, {"height", 720}}}}};
    if (variant.starts_with("playlist-")) {
      Json entries = Json::array();
      for (std::size_t i = 0; i < history_size(variant); ++i)
        entries.push_back({{"_type", "url"},
                           {"url", fmt::format("https://www.example.com/watch?v={}", i * 7919)},
                           {"title", fmt::format("A fairly ordinary video title number {}", i)},
                           {"duration", 600 + i}});
      info = {{"_type", "playlist"}, {"title", "A channel"}, {"entries", entries}};
    }
    testing::write_text_file(data_dir / "info.json", info.dump());
    testing::write_text_file(data_dir / "yt-dlp",
                             "#!/bin/sh\n"
                             "[ \"$1\" = --version ] && { echo 2025.01.15; exit 0; }\n"
                             "exec cat \"$(dirname \"$0\")/info.json\"\n",
                             true);
  }
  return home.string();
}

// Types an address into the composer once the downloads screen is shown; the
// window is ready once the preview is drawn.
void show_preview(WebKitWebView* view) {
  static WebKitWebView* shown_view = view;
  when_library_shown(view, kPreviewHistory, [] {
    webkit_web_view_evaluate_javascript(
        shown_view,
        "{ const field = document.querySelector('input[aria-label=\"Video URL\"]');"
        "field.value = 'https://www.example.com/list';"
        "field.dispatchEvent(new Event('input', {bubbles: true})); }",
        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    when_true(shown_view, "document.querySelector('.playlist-preview, .video-preview') !== null",
              [] { report_ready(ready_fd_for_preview); });
  });
}

// CPU time the process has used so far, in seconds.
double cpu_seconds(pid_t pid) {
  auto fields = stat_fields(pid);
  if (fields.size() < 13) return 0;
  // utime and stime, the 14th and 15th fields, in clock ticks
  double ticks = std::stod(fields[11]) + std::stod(fields[12]);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t web_process() {
  for (pid_t pid : process_tree(getpid()))
    if (process_name(pid).starts_with("WebKitWebProces")) return pid;
  return 0;
}

// Twenty downloads at the top of the list, each sending five progress events
// a second, as the engine sends them, for a few seconds; the figure is the
// web process's CPU time meanwhile.
constexpr int kBurstDownloads = 20;
constexpr guint kBurstStepMs = 1000 / (5 * kBurstDownloads);
constexpr int kBurstSteps = 3000 / kBurstStepMs;

struct Burst {
  WebKitWebView* view = nullptr;
  EventSink* events = nullptr;  // the program's own way to the page
  int fd = -1;
  bool quiet = false;  // the baseline: the same running cards, no events
  int step = 0;
  pid_t web = 0;
  double cpu_before = 0;
};
Burst burst;

void report_burst() {
  std::string line = fmt::format("{}\n", cpu_seconds(burst.web) - burst.cpu_before);
  (void)!write(burst.fd, line.data(), line.size());
  _exit(0);
}

void send_progress() {
  int n = burst.step % kBurstDownloads;
  DownloadItem item = bench::sample_download(static_cast<std::size_t>(n));
  item.status = DownloadStatus::downloading;
  item.file_path.reset();
  item.error.reset();
  item.progress = 0.1 * (burst.step / kBurstDownloads + 1);
  item.transfer = DownloadItem::Transfer{2.5e6 + n, 600u - burst.step / kBurstDownloads / 5};
  burst.events->emit_progress(kDownloadUpdated, item.id, download_event_json(item));
  ++burst.step;
}

// Every download shown running first; the count starts once that has settled.
void start_burst() {
  (void)!write(burst.fd, "ready\n", 6);
  for (int i = 0; i < kBurstDownloads; ++i) send_progress();
  g_timeout_add(
      kSettleMs,
      [](gpointer) -> gboolean {
        burst.web = web_process();
        burst.cpu_before = cpu_seconds(burst.web);
        if (burst.quiet) {
          g_timeout_add(
              kBurstSteps * kBurstStepMs,
              [](gpointer) -> gboolean {
                report_burst();
                return G_SOURCE_REMOVE;
              },
              nullptr);
          return G_SOURCE_REMOVE;
        }
        g_timeout_add(
            kBurstStepMs,
            [](gpointer) -> gboolean {
              if (burst.step == kBurstDownloads + kBurstSteps) report_burst();
              send_progress();
              return G_SOURCE_CONTINUE;
            },
            nullptr);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// Keys typed into the search field, each long after the last has been
// drawn: a digit that narrows the list, then BackSpace that widens it again.
constexpr int kSearchKeys = 24;
constexpr int kSearchKeyDelayMs = 250;

// Opens the search (as Ctrl+F does) and notes, by the wall clock, when each
// key the field gets reaches the page and when the first change of the page
// after it is laid out. The drawing that follows is the UI process's to see.
// (The event's own timeStamp is no help: WebKitGTK dates it by the X
// server's clock.)
constexpr const char* kSearchTiming = R"js(
window.__keyTimes = [];
dispatchEvent(new KeyboardEvent('keydown', {key: 'f', ctrlKey: true, bubbles: true}));
addEventListener('keydown', (event) => {
  if (!event.target.matches?.('input[type=search]')) return;
  const wall = () => performance.timeOrigin + performance.now();
  const key = {down: wall(), laidOut: -1};
  __keyTimes.push(key);
  const shell = document.querySelector('.app-shell');
  const changed = new MutationObserver(() => {
    changed.disconnect();
    void shell.offsetHeight;
    key.laidOut = wall();
  });
  changed.observe(shell, {subtree: true, childList: true, attributes: true, characterData: true});
}, true);
)js";

struct Search {
  WebKitWebView* view = nullptr;
  GtkWindow* window = nullptr;
  int fd = -1;
  // Wall-clock milliseconds of the window's key presses and of the view's drawings.
  std::vector<double> presses;
  std::vector<double> draws;
  pid_t web = 0;
  double cpu_before = 0;
};
Search search;

double wall_ms() { return static_cast<double>(g_get_real_time()) / 1000.0; }

// Runs `script` in the page and hands its result as text to `then`.
void evaluate(const char* script, std::function<void(const std::string&)> then) {
  webkit_web_view_evaluate_javascript(
      search.view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(const std::string&)>> then(
            static_cast<std::function<void(const std::string&)>*>(data));
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        std::string text;
        if (value) {
          char* raw = jsc_value_to_string(value);
          text = raw;
          g_free(raw);
          g_object_unref(value);
        }
        (*then)(text);
      },
      new std::function<void(const std::string&)>(std::move(then)));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each key from its press in the window: until the page has laid out its
// change, and until the view's first drawing after that, which shows it.
// The median of each, in seconds, on the second and third lines, and the
// web process's CPU time per key on the fourth; the first says ready.
// False while a key or a drawing has yet to come; `settled` once what has
// not come never will.
bool report_search(const std::string& times, bool settled) {
  std::vector<double> laid_out;
  std::vector<double> drawn;
  std::string detail;
  std::istringstream in(times);
  // Keys with no change of their own: a machine too busy to keep up took
  // them together with the next key (which may have undone them), and they
  // waited for what that one drew.
  std::vector<std::size_t> waiting;
  std::vector<double> downs;
  std::size_t n = 0;
  for (std::string key; std::getline(in, key, ';'); ++n) {
    double down = 0;
    double laid = 0;
    if (std::sscanf(key.c_str(), "%lf,%lf", &down, &laid) != 2) _exit(4);
    if (n >= search.presses.size()) return false;
    downs.push_back(down);
    waiting.push_back(n);
    if (laid < 0) continue;
    auto draw = std::lower_bound(search.draws.begin(), search.draws.end(), laid);
    if (draw == search.draws.end()) return false;
    for (std::size_t k : waiting) {
      laid_out.push_back(laid - search.presses[k]);
      drawn.push_back(*draw - search.presses[k]);
      detail += fmt::format("key {}: in the page {:.1f} ms, laid out {:.1f} ms, drawn {:.1f} ms\n",
                            k, downs[k] - search.presses[k], laid_out.back(), drawn.back());
    }
    waiting.clear();
  }
  if ((n < kSearchKeys || !waiting.empty()) && !settled) return false;
  // Left out: keys the window never got (a busy X server may lose one) and
  // the last keys, undone by one another with nothing to draw.
  if (n != search.presses.size() || drawn.size() < kSearchKeys / 2) _exit(4);
  if (getenv("PELLORA_BENCH_DETAIL")) fmt::print(stderr, "{}", detail);
  const double cpu = (cpu_seconds(search.web) - search.cpu_before) / kSearchKeys;
  std::string line =
      fmt::format("ready\n{}\n{}\n{}\n", median(drawn) / 1000.0, median(laid_out) / 1000.0, cpu);
  (void)!write(search.fd, line.data(), line.size());
  _exit(0);
}

void type_search_keys() {
  search.web = web_process();
  search.cpu_before = cpu_seconds(search.web);
  std::vector<std::string> args{"xdotool", "key", "--delay", std::to_string(kSearchKeyDelayMs)};
  for (int i = 0; i < kSearchKeys; ++i) args.emplace_back(i % 2 == 0 ? "9" : "BackSpace");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                     nullptr, nullptr, &pid, nullptr))
    _exit(5);
  g_child_watch_add(
      pid,
      [](GPid pid, gint, gpointer) {
        g_spawn_close_pid(pid);
        // The last keys and their drawings may still be on their way.
        g_timeout_add(
            kSearchKeyDelayMs,
            [](gpointer) -> gboolean {
              static int tries = 0;
              if (++tries > 200) _exit(4);
              evaluate("__keyTimes.map((key) => `${key.down},${key.laidOut}`).join(';')",
                       [](const std::string& times) { (void)report_search(times, tries > 8); });
              return G_SOURCE_CONTINUE;
            },
            nullptr);
      },
      nullptr);
}

// Once the window has the keyboard and the search field the focus.
void start_search() {
  gtk_window_present(search.window);
  g_timeout_add(
      20,
      [](gpointer) -> gboolean {
        if (!gtk_window_is_active(search.window)) return G_SOURCE_CONTINUE;
        g_signal_connect(search.window, "key-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                           search.presses.push_back(wall_ms());
                           return FALSE;
                         }),
                         nullptr);
        g_signal_connect_after(search.view, "draw",
                               G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                                 search.draws.push_back(wall_ms());
                                 return FALSE;
                               }),
                               nullptr);
        evaluate(kSearchTiming, [](const std::string&) {
          g_timeout_add(
              20,
              [](gpointer) -> gboolean {
                evaluate("document.activeElement?.matches('input[type=search]') === true",
                         [](const std::string& focused) {
                           static bool started = false;
                           if (focused == "true" && !std::exchange(started, true))
                             type_search_keys();
                         });
                static int tries = 0;
                return ++tries < 200 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
              },
              nullptr);
        });
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// The child side: one window, reporting on `fd` once it is ready.
int run_child(const std::string& variant, int fd) {
  if (!gtk_init_check(nullptr, nullptr)) return 2;
  if (variant == "minimal") {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 680);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer fd) {
                       if (event == WEBKIT_LOAD_FINISHED) report_ready(GPOINTER_TO_INT(fd));
                     }),
                     GINT_TO_POINTER(fd));
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<p>Hello</p>", nullptr);
    gtk_main();
    return 1;
  }
  ShellOptions options;
  options.config = *embedded_shell_config();
  options.state = create_state();  // the private desktop of the parent, by environment
  options.release = {"http://127.0.0.1:1", ""};
  options.software_rendering = variant != "pellora-gl";
  const bool with_preview = variant.starts_with("preview-") || variant.starts_with("playlist-");
  const bool until_library = !variant.starts_with("minimal") && !variant.starts_with("pellora");
  if (!until_library) options.on_command = [fd](const std::string&) { report_ready(fd); };
  auto shell = Shell::create(std::move(options));
  if (!shell) return 3;
  static int ready_fd = fd;
  if (with_preview) {
    ready_fd_for_preview = fd;
    show_preview((*shell)->view());
  } else if (variant.starts_with("search-")) {
    search.view = (*shell)->view();
    search.window = (*shell)->window();
    search.fd = fd;
    when_library_shown(search.view, history_size(variant), start_search);
  } else if (variant.starts_with("burst-") || variant.starts_with("quiet-")) {
    burst.view = (*shell)->view();
    burst.events = &(*shell)->events();
    burst.fd = fd;
    burst.quiet = variant.starts_with("quiet-");
    when_library_shown(burst.view, history_size(variant), start_burst);
  } else if (until_library) {
    when_library_shown((*shell)->view(), history_size(variant), [] { report_ready(ready_fd); });
  }
  (*shell)->show();
  gtk_main();
  return 1;
}

struct Totals {
  double seconds = 0;
  double pss_mb = 0;
  int runs = 0;
};
std::map<std::string, Totals> totals;

// One fresh window of `variant`: the time until it said "ready", and the
// figure it reported after that.
struct ChildRun {
  double seconds = 0;
  double figure = 0;
  // Further figures, for the runs that report them.
  std::vector<double> more;
};
std::optional<ChildRun> run_variant(const std::string& variant, const std::string& data_home) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    std::string fd = std::to_string(pipe_fds[1]);
    if (!data_home.empty()) setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    execl(self_path.c_str(), self_path.c_str(), "--child", variant.c_str(), fd.c_str(), nullptr);
    _exit(127);
  }
  close(pipe_fds[1]);
  auto read_line = [&] {
    std::string line;
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
  };
  std::string ready = read_line();
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string answer = read_line();
  std::vector<double> more;
  for (std::string line = read_line(); !line.empty(); line = read_line())
    more.push_back(std::stod(line));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (ready != "ready" || answer.empty()) return std::nullopt;
  return ChildRun{seconds, std::stod(answer), std::move(more)};
}

void BM_StartupToFirstCommand(benchmark::State& state, const std::string& variant) {
  testing::PrivateDesktop::get();
  Totals& sum = totals[variant];
  std::string data_home;
  if (variant.starts_with("history-")) data_home = seed_data_home(history_size(variant));
  if (variant.starts_with("preview-") || variant.starts_with("playlist-"))
    data_home = seed_preview_home(variant);
  for (auto _ : state) {
    auto run = run_variant(variant, data_home);
    if (!run) return state.SkipWithError("the window never became ready");
    state.SetIterationTime(run->seconds);
    sum.seconds += run->seconds;
    sum.pss_mb += run->figure / 1024.0;
    sum.runs += 1;
  }
  state.counters["pss_MB"] = sum.pss_mb / sum.runs;
  const Totals& minimal = totals["minimal"];
  if (variant != "minimal" && minimal.runs > 0) {
    state.counters["time_vs_minimal"] = (sum.seconds / sum.runs) / (minimal.seconds / minimal.runs);
    state.counters["pss_vs_minimal"] = (sum.pss_mb / sum.runs) / (minimal.pss_mb / minimal.runs);
  }
}

// The web process's CPU during a burst of progress events, with the history
// the variant names behind the twenty running downloads.
void BM_ProgressBurst(benchmark::State& state, const std::string& variant) {
  testing::PrivateDesktop::get();
  std::string data_home = seed_data_home(history_size(variant));
  double cpu = 0;
  int runs = 0;
  for (auto _ : state) {
    auto run = run_variant(variant, data_home);
    if (!run) return state.SkipWithError("the window never became ready");
    state.SetIterationTime(run->figure);
    cpu += run->figure;
    ++runs;
  }
  state.counters["web_cpu_s"] = cpu / runs;
  // The share of one core over the measured time, to read against a quiet window's.
  state.counters["core_pct"] = 100.0 * (cpu / runs) / (kBurstSteps * kBurstStepMs / 1000.0);
  state.counters["events"] = kBurstSteps;
}

// One key in the search field, from its press to the drawn list (the median
// of a run's keys), with 10,000 and with 10 entries, a window of each in
// turn, so that both share whatever else the machine is doing.
void BM_SearchKeystroke(benchmark::State& state) {
  testing::PrivateDesktop::get();
  constexpr std::size_t kSizes[] = {10000, 10};
  std::map<std::size_t, std::string> homes;
  for (std::size_t size : kSizes) homes[size] = seed_data_home(size);
  struct Sums {
    double drawn = 0;
    double laid_out = 0;
    double web_cpu = 0;
  };
  std::map<std::size_t, Sums> sums;
  int runs = 0;
  for (auto _ : state) {
    for (std::size_t size : kSizes) {
      auto run = run_variant(fmt::format("search-{}", size), homes[size]);
      if (!run || run->more.size() != 2)
        return state.SkipWithError("the search never reported its keys");
      sums[size].drawn += run->figure;
      sums[size].laid_out += run->more[0];
      sums[size].web_cpu += run->more[1];
      if (size == kSizes[0]) state.SetIterationTime(run->figure);
    }
    ++runs;
  }
  for (std::size_t size : kSizes) {
    state.counters[fmt::format("key_{}_s", size)] = sums[size].drawn / runs;
    state.counters[fmt::format("laid_out_{}_s", size)] = sums[size].laid_out / runs;
    state.counters[fmt::format("web_cpu_{}_s", size)] = sums[size].web_cpu / runs;
  }
}

}  // namespace
}  // namespace pellora

int main(int argc, char** argv) {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return 1;
  pellora::self_path.assign(path, static_cast<std::size_t>(length));
  if (argc == 4 && std::string(argv[1]) == "--child")
    return pellora::run_child(argv[2], std::atoi(argv[3]));

  for (const char* variant : {"minimal", "pellora", "pellora-gl", "history-10", "history-1000",
                              "history-10000", "preview-1", "playlist-5000"}) {
    benchmark::RegisterBenchmark(fmt::format("StartupToFirstCommand/{}", variant).c_str(),
                                 pellora::BM_StartupToFirstCommand, std::string(variant))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(6);
  }
  for (const char* variant : {"quiet-1000", "burst-10", "burst-1000"}) {
    benchmark::RegisterBenchmark(fmt::format("ProgressBurst/{}", variant).c_str(),
                                 pellora::BM_ProgressBurst, std::string(variant))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::RegisterBenchmark("SearchKeystroke/side-by-side", pellora::BM_SearchKeystroke)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
