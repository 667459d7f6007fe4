// SPDX-License-Identifier: GPL-3.0-or-later
// import_addresses, export_history, choose_import_file, choose_export_file.
#include "commands/commands.hpp"
#include "core/i18n.hpp"
#include "inspection/address_list.hpp"
#include "store/history_export.hpp"

namespace pellora::commands {
namespace {

// An exact match: "JSON" or ".csv" is refused.
bool is_export_format(std::string_view format) { return format == "json" || format == "csv"; }

}  // namespace

// Only reads the file and starts no download. The skipped value travels beside the addresses, so
// the caller can tell that part of the file was left out.
CommandResult import_addresses(const CommandContext&, const Args& args) {
  auto path = args.required<std::string>("path");
  if (!path) return std::unexpected(path.error());
  auto list = read_address_file(*path);
  if (!list) return std::unexpected(list.error());
  return Json{{"addresses", list->addresses}, {"skipped", list->skipped}}.dump();
}

CommandResult export_history(const CommandContext& context, const Args& args) {
  auto path = args.required<std::string>("path");
  if (!path) return std::unexpected(path.error());
  auto format = args.required<std::string>("format");
  if (!format) return std::unexpected(format.error());
  // Filled under the lock and written after it: the inner block ends the lock's life before the
  // file is touched, so a slow disk doesn't hold up other users of the list.
  std::vector<DownloadItem> downloads;
  {
    auto list = context.state->downloads->lock();
    // A broken list is an error here; going on would export a history that looks valid but isn't
    // the user's.
    if (list.broken()) return std::unexpected(std::string(kHistoryUnavailable));
    downloads = *list;
  }
  // The namespace is spelled out because this command bears the same name as the function that
  // writes the file.
  if (auto written = pellora::export_history(*path, downloads, *format); !written)
    return std::unexpected(written.error());
  return reply_null();
}

// Returns nothing; the answer goes through respond. With no file chooser that happens at once,
// with null. Otherwise the callback owns respond and answers when the chooser reports, with an
// empty optional if there is no file.
void choose_import_file(const CommandContext& context, const Args&, Respond respond) {
  if (!context.choose_file) return respond(reply_null());
  context.choose_file({FileRequest::Action::open, ""},
                      [respond = std::move(respond)](std::optional<std::string> file) {
                        respond(reply_optional_text(file));
                      });
}

void choose_export_file(const CommandContext& context, const Args& args, Respond respond) {
  auto format = args.required<std::string>("format");
  if (!format) return respond(std::unexpected(format.error()));
  // Checked before the chooser opens, because the format becomes the extension of the offered
  // name: "csv" gives "Pellora history.csv" in the untranslated case.
  if (!is_export_format(*format))
    return respond(std::unexpected(tr("Choose json or csv as the export format")));
  if (!context.choose_file) return respond(reply_null());
  // Translators: the file name a history export is offered under, before its extension.
  std::string name = std::string(tr("Pellora history")) + "." + *format;
  context.choose_file({FileRequest::Action::save, std::move(name)},
                      [respond = std::move(respond)](std::optional<std::string> file) {
                        respond(reply_optional_text(file));
                      });
}

}  // namespace pellora::commands
