// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/zip_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/errors.hpp"
#include "core/unique_fd.hpp"

namespace pellora {
namespace {

// Copies one named regular file out of a zip archive held in memory to a path on disk. The reader
// only moves forward: headers are walked in order until one matches, and the copy then pulls data
// blocks from that same reader, so no other header may be read in between. Errors come back as
// text, taken from libarchive or errno.
struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ArchiveFree>;

std::string archive_failure(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? std::string(text) : std::string("the archive cannot be read");
}

std::expected<void, std::string> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // The kernel may take fewer bytes than asked: if 4 of 10 are written, the loop goes round with
    // the remaining 6. An interrupted call is retried with nothing advanced.
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<void, std::string> copy_entry(archive* reader,
                                            const std::filesystem::path& destination) {
  // O_TRUNC empties an existing file before the first block is read, so a failed copy does not
  // keep the old contents.
  UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out) return std::unexpected(system_error_text(errno));
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    // libarchive's status codes fall as severity rises, so a mere warning passes here and its
    // block is still written.
    if (status < ARCHIVE_WARN) return std::unexpected(archive_failure(reader));
    // Zip entries are never sparse, so blocks arrive in order.
    if (auto written = write_all(out.get(), static_cast<const char*>(block), size); !written)
      return written;
  }
  if (::fsync(out.get()) != 0) return std::unexpected(system_error_text(errno));
  // Closed by hand because close can itself report a failed write.
  if (::close(out.release()) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

}  // namespace

std::expected<void, std::string> extract_zip_entry(std::string_view archive_bytes,
                                                   std::string_view entry,
                                                   const std::filesystem::path& destination) {
  Reader reader(archive_read_new());
  if (!reader) return std::unexpected("the archive reader cannot be created");
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) !=
      ARCHIVE_OK)
    return std::unexpected(archive_failure(reader.get()));
  for (;;) {
    archive_entry* item = nullptr;
    int status = archive_read_next_header(reader.get(), &item);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return std::unexpected(archive_failure(reader.get()));
    const char* name = archive_entry_pathname(item);
    // The match is exact, case and directories included, and the first regular file wins; a
    // directory entry of that name is passed over.
    if (name != nullptr && name == entry && archive_entry_filetype(item) == AE_IFREG)
      return copy_entry(reader.get(), destination);
  }
  return std::unexpected("the archive holds no file named " + std::string(entry));
}

}  // namespace pellora
