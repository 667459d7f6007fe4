// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "records/records.hpp"

namespace pellora::testing {

// A history record for a test: a running download with an address and a
// title, and whatever else the test sets, field by field.
class ItemBuilder {
 public:
  explicit ItemBuilder(std::string id) {
    item_.id = std::move(id);
    item_.url = "https://example.com/v";
    item_.title = "Title";
    item_.status = DownloadStatus::downloading;
    item_.downloaded_at = 10;
  }
  ItemBuilder& url(std::string value) { return item_.url = std::move(value), *this; }
  ItemBuilder& title(std::string value) { return item_.title = std::move(value), *this; }
  ItemBuilder& status(DownloadStatus value) { return item_.status = std::move(value), *this; }
  ItemBuilder& downloaded_at(std::uint64_t value) { return item_.downloaded_at = value, *this; }
  ItemBuilder& file_path(std::string value) { return item_.file_path = std::move(value), *this; }
  ItemBuilder& subfolder(std::string value) { return item_.subfolder = std::move(value), *this; }
  ItemBuilder& thumbnail_url(std::string value) {
    return item_.thumbnail_url = std::move(value), *this;
  }
  ItemBuilder& error(std::string value) { return item_.error = std::move(value), *this; }
  ItemBuilder& options(std::string quality, std::string format) {
    item_.quality = std::move(quality);
    item_.format = std::move(format);
    return *this;
  }
  ItemBuilder& progress(double value) { return item_.progress = value, *this; }
  operator DownloadItem() const { return item_; }  // NOLINT: built to be used as the record

 private:
  DownloadItem item_;
};

inline ItemBuilder download_item(std::string id) { return ItemBuilder(std::move(id)); }

}  // namespace pellora::testing
