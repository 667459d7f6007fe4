// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/error_kind.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/zip_archive.hpp"
#include "support/temp_dir.hpp"

namespace pellora {
namespace {

using testing::read_text_file;
using testing::TempDir;

// yt-dlp's own error texts. Each row names the file of yt-dlp's source that
// makes the text and a piece of it as written there, which the second test
// finds in the yt-dlp release of the test data, so that the table follows
// the yt-dlp it was taken from. A text a site sends (YouTube's reasons) has
// the source's hint that yt-dlp adds to it as its piece.
struct Case {
  // The whole text given to error_kind, which may hold several lines joined by \n, such as a
  // WARNING that names the cause followed by the ERROR it led to. Both lines must stay in one row,
  // because the kind can depend on the earlier one.
  std::string_view output;
  // Holds one of the kError constants. As a string_view it is compared by its characters and not
  // by its address.
  std::string_view kind;
  // Path with forward slashes, which the second test puts behind "yt_dlp/" to get the name of the
  // zip entry. An empty one keeps the row out of that test.
  std::string_view source;  // inside the yt_dlp package
  // Matched character for character against Python source, so placeholders stay unfilled: the
  // piece is "HTTP Error {response.status}" where the output has "HTTP Error 403". A text that the
  // source splits over two literals can be given only up to the split.
  std::string_view piece;   // as the source writes it
};

// Both tests walk this table, so a new row needs an output with its kind and also a piece that can
// be found in the release. Some rows differ in little but their kind and mark the borders: HTTP
// 403 counts as outdated for vimeo's JSON metadata and for the video data, but as other for a
// generic web page, while 502 and 503 count as network. The last row pins that empty output is
// kErrorOther.
const Case kCases[] = {
    // yt-dlp's advice to update, added to every error it did not expect.
    {"ERROR: [youtube] dQw4w9WgXcQ: Unable to extract yt initial data; please report this issue "
     "on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue "
     "template. Confirm you are on the latest version using  yt-dlp -U",
     kErrorOutdated, "utils/_utils.py", "Confirm you are on the latest version using  yt-dlp -U"},
    {"ERROR: [soundcloud] 1234: Unable to extract client id", kErrorOutdated,
     "extractor/soundcloud.py", "Unable to extract client id"},
    {"ERROR: [tiktok] 7012: Unable to extract universal data for rehydration", kErrorOutdated,
     "extractor/tiktok.py", "Unable to extract universal data for rehydration"},
    {"WARNING: [youtube] dQw4w9WgXcQ: Signature solving failed: Some formats may be missing. "
     "Ensure you have a supported JavaScript runtime and challenge solver script distribution "
     "installed.\nERROR: [youtube] dQw4w9WgXcQ: Requested format is not available. Use "
     "--list-formats for a list of available formats",
     kErrorOutdated, "extractor/youtube/_video.py", "Signature solving failed: Some formats"},
    {"WARNING: [youtube] dQw4w9WgXcQ: n challenge solving failed: Some formats may be missing.\n"
     "ERROR: unable to download video data: HTTP Error 403: Forbidden",
     kErrorOutdated, "extractor/youtube/_video.py", "n challenge solving failed: Some formats"},
    {"ERROR: [vimeo] 76979871: Unable to download JSON metadata: HTTP Error 403: Forbidden",
     kErrorOutdated, "networking/exceptions.py", "HTTP Error {response.status}"},
    {"ERROR: unable to download video data: HTTP Error 403: Forbidden", kErrorOutdated,
     "networking/exceptions.py", "HTTP Error {response.status}"},

    // Sign-in: the YouTube reason comes with yt-dlp's cookies hint.
    {"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm you’re not a bot. Use "
     "--cookies-from-browser or --cookies for the authentication. See  "
     "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to "
     "manually pass cookies",
     kErrorSignIn, "extractor/common.py",
     "Use --cookies-from-browser or --cookies for the authentication."},
    {"ERROR: [youtube] dQw4w9WgXcQ: Sign in to confirm your age. This video may be inappropriate "
     "for some users. Use --cookies-from-browser or --cookies for the authentication.",
     kErrorSignIn, "extractor/youtube/_video.py", "'confirm your age', 'age-restricted'"},
    {"ERROR: [youtube] dQw4w9WgXcQ: Join this channel to get access to members-only content like "
     "this video, and other exclusive perks.",
     kErrorSignIn, "extractor/youtube/_tab.py", "members-only"},
    {"ERROR: [iwara] abc: Private video. Login if you have permissions to watch. Use --username "
     "and --password, --netrc-cmd, or --netrc (iwara) to provide account credentials",
     kErrorSignIn, "extractor/iwara.py", "Private video. Login if you have permissions to watch"},
    {"ERROR: [vimeo] 1: This video is only available for registered users. Use --cookies, "
     "--cookies-from-browser, --username and --password, --netrc-cmd, or --netrc (vimeo) to "
     "provide account credentials",
     kErrorSignIn, "extractor/common.py", "This video is only available for registered users"},
    {"ERROR: [youtube] dQw4w9WgXcQ: Login details are needed to download this content.",
     kErrorSignIn, "extractor/youtube/_base.py",
     "Login details are needed to download this content."},
    {"WARNING: [youtube] The provided YouTube account cookies are no longer valid. They have "
     "likely been rotated in the browser as a security measure.\nERROR: [youtube] x: Video "
     "unavailable",
     kErrorSignIn, "extractor/youtube/_base.py", "The provided YouTube account cookies are no"},

    // The network: what yt-dlp printed against a closed port and an unknown host.
    {"ERROR: [generic] x: Unable to download webpage: HTTPConnection(host='127.0.0.1', port=1): "
     "Failed to establish a new connection: [Errno 111] Connection refused (caused by "
     "TransportError(\"HTTPConnection(host='127.0.0.1', port=1): Failed to establish a new "
     "connection: [Errno 111] Connection refused\"))",
     kErrorNetwork, "extractor/common.py", "Unable to download webpage"},
    {"ERROR: [generic] x: Unable to download webpage: HTTPConnection(host='nonexistent.invalid', "
     "port=80): Failed to resolve 'nonexistent.invalid' ([Errno -2] Name or service not known)",
     kErrorNetwork, "extractor/common.py", "Unable to download webpage"},
    {"ERROR: [youtube] x: Unable to download API page: Connection to www.youtube.com timed out. "
     "(connect timeout=20.0) (caused by TransportError(...))",
     kErrorNetwork, "networking/_requests.py", "timed out. (connect timeout={self.timeout})"},
    {"ERROR: [youtube] x: Unable to download webpage: [Errno 101] Network is unreachable",
     kErrorNetwork, "extractor/common.py", "Unable to download webpage"},
    {"ERROR: [youtube] x: Unable to download webpage: [Errno -3] Temporary failure in name "
     "resolution",
     kErrorNetwork, "extractor/common.py", "Unable to download webpage"},
    {"ERROR: [vimeo] 1: Unable to download JSON metadata: HTTP Error 503: Service Unavailable",
     kErrorNetwork, "extractor/common.py", "Unable to download JSON metadata"},
    {"ERROR: [generic] x: Unable to download webpage: HTTP Error 502: Bad Gateway", kErrorNetwork,
     "networking/exceptions.py", "HTTP Error {response.status}"},
    {"[download] Got error: 524288 bytes read, 1048576 more expected. Retrying (1/10)...\n"
     "ERROR: 524288 bytes read, 1048576 more expected",
     kErrorNetwork, "networking/exceptions.py", "bytes read"},
    {"ERROR: Did not get any data blocks", kErrorNetwork, "downloader/http.py",
     "Did not get any data blocks"},
    {"ERROR: Downloaded 1000 bytes, expected 5000 bytes", kErrorNetwork, "utils/_utils.py",
     "Downloaded {downloaded} bytes, expected {expected} bytes"},
    {"ERROR: unable to download video data: [Errno 104] Connection reset by peer", kErrorNetwork,
     "YoutubeDL.py", "unable to download video data"},

    // The disk.
    {"ERROR: unable to open for writing: [Errno 13] Permission denied: 'Video [x].mp4.part'",
     kErrorDisk, "downloader/http.py", "unable to open for writing: {err}"},
    {"ERROR: unable to write data: [Errno 28] No space left on device", kErrorDisk,
     "downloader/http.py", "unable to write data: {err}"},
    {"ERROR: unable to open for writing: [Errno 30] Read-only file system: 'a.mp4.part'",
     kErrorDisk, "downloader/http.py", "unable to open for writing: {err}"},

    // FFmpeg.
    {"ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide the path "
     "using --ffmpeg-location",
     kErrorFfmpeg, "postprocessor/ffmpeg.py", "ffprobe and ffmpeg not found."},
    {"ERROR: You have requested merging of multiple formats but ffmpeg is not installed. "
     "Aborting due to --abort-on-error",
     kErrorFfmpeg, "YoutubeDL.py", "You have requested merging of multiple formats but ffmpeg"},

    // The rest.
    {"ERROR: [generic] x: Unable to download webpage: HTTP Error 404: Not Found", kErrorOther,
     "networking/exceptions.py", "HTTP Error {response.status}"},
    {"ERROR: [generic] x: Unable to download webpage: HTTP Error 403: Forbidden", kErrorOther,
     "networking/exceptions.py", "HTTP Error {response.status}"},
    // Debian's yt-dlp 2023.03.04 adds its advice to update to a missing page.
    {"ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found (caused "
     "by <HTTPError 404: 'File not found'>); please report this issue on  "
     "https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue template. "
     "Confirm you are on the latest version using  yt-dlp -U",
     kErrorOther, "extractor/common.py", "Unable to download webpage"},
    {"ERROR: [youtube] x: Video unavailable. This video has been removed by the uploader",
     kErrorOther, "extractor/youtube/_video.py", "Video unavailable"},
    {"ERROR: [generic] Unsupported URL: http://127.0.0.1/page", kErrorOther, "utils/_utils.py",
     "Unsupported URL: {url}"},
    {"", kErrorOther, "", ""},
};

// Runs the classifier alone, without the release or any file, so a failure here comes from
// error_kind or from the expected kind in the row.
TEST(ErrorKind, NamesEachKindFromTheWholeOutput) {
  for (const auto& row : kCases) {
    // The check below is the same line for every row, so without this trace a failure would not
    // show which text was named wrongly.
    SCOPED_TRACE(row.output);
    // EXPECT and not ASSERT, so that one run reports every row that is off after a change to the
    // rules.
    EXPECT_EQ(error_kind(row.output), row.kind);
  }
}

// Guards the table against texts that yt-dlp does not contain. Each row's source file is unpacked
// from the release at most once, kept as text, and searched for the row's piece. When the release
// in the test data is replaced, this test shows which pieces have moved or been reworded.
TEST(ErrorKind, EveryTextOfTheTableComesFromTheYtDlpOfTheTestData) {
  // The release is a single file that can be read as a zip archive of the Python package. It is
  // held in memory as a whole, because each extraction below reads from these bytes.
  const std::string release =
      read_text_file(std::filesystem::path(PELLORA_TEST_DATA_DIR) / "yt-dlp" / "yt-dlp");
  // Ends the test with a plain cause when there is no release to read, rather than at the first
  // extraction, where it would look like a missing entry.
  ASSERT_FALSE(release.empty());
  TempDir dir;
  // Text of each source file by its path in the package. Several rows share a file,
  // networking/exceptions.py for one, so the cache saves unpacking it again. std::less<> lets find
  // take the row's string_view without building a std::string for every lookup.
  std::map<std::string, std::string, std::less<>> sources;
  for (const auto& row : kCases) {
    // The row for empty output has no text that could be looked up.
    if (row.source.empty()) continue;
    SCOPED_TRACE(row.output);
    auto found = sources.find(row.source);
    if (found == sources.end()) {
      // Files are named by the number of sources held so far: 0 for the first, 1 for the second.
      // The number grows with each file added below, so no name comes twice, and a path such as
      // extractor/youtube/_video.py needs no folders made for it.
      const auto file = dir.path() / std::to_string(sources.size());
      // A source file that yt-dlp has moved or renamed stops the test here, as there is no text to
      // search. The trace names the row that asked for it.
      ASSERT_TRUE(extract_zip_entry(release, "yt_dlp/" + std::string(row.source), file));
      // emplace returns the iterator of the new entry as .first, so found points at a valid entry
      // whether the file was cached or has just been read. The key is copied into a std::string
      // because the map owns its keys.
      found = sources.emplace(std::string(row.source), read_text_file(file)).first;
    }
    // A missing piece does not end the loop, so all reworded texts of a release show up in one
    // run. The message adds file and piece, since the trace holds only the output.
    EXPECT_TRUE(found->second.contains(row.piece)) << row.source << " lacks " << row.piece;
  }
}

// The table mostly has its telling text in the last line; here that line gives nothing away. In
// the first case "giving up after 10 retries" fits no kind, and the connection reset one line
// above makes it a network error.
TEST(ErrorKind, AnEarlierLineDecidesWhenTheLastSaysLittle) {
  // yt-dlp's last line often repeats the general failure; the reason is above it.
  EXPECT_EQ(error_kind("[download] Got error: [Errno 104] Connection reset by peer\n"
                       "ERROR: giving up after 10 retries"),
            kErrorNetwork);
  // Ends in two newlines, so the text after the last one is empty and must not hide the reason
  // before it. The apostrophe in "you're" is the plain one here, while the table's row has the
  // typographic one, so both spellings have to count as sign-in.
  EXPECT_EQ(error_kind("ERROR: [youtube] x: Sign in to confirm you're not a bot\n\n"),
            kErrorSignIn);
}

}  // namespace
}  // namespace pellora
