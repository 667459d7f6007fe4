// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell_words.hpp"

namespace pellora {
namespace {

// Splits a command line into words in one pass, with quotes and backslashes resolved on the way.
// Pieces that touch join into one word, so a'b c'"d" gives "ab cd"; an unquoted blank or the end
// of the text closes it.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::optional<std::vector<std::string>> split_shell_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word.empty(), since '' is a word though it adds no characters.
  bool in_word = false;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (is_blank(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    if (c == '#' && !in_word) {
      while (i + 1 < n && text[i + 1] != '\n') ++i;
      // Stops before the line break, which the next round reads as a blank; a # inside a word, as
      // in a#b, is ordinary text.
      continue;
    }
    if (c == '\\') {
      if (i + 1 == n) return std::nullopt;
      const char next = text[++i];
      // A line continued: no word begins or ends here.
      if (next == '\n') continue;
      word += next;
      in_word = true;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(text.substr(i + 1, close - i - 1));
      // The loop's own ++i then steps past the closing quote.
      i = close;
      continue;
    }
    if (c == '"') {
      bool closed = false;
      for (++i; i < n; ++i) {
        const char inner = text[i];
        if (inner == '"') {
          closed = true;
          break;
        }
        if (inner == '\\' && i + 1 < n) {
          const char next = text[i + 1];
          if (next == '"' || next == '\\' || next == '$' || next == '`' || next == '\n') {
            ++i;
            word += next;
            continue;
          }
        }
        // A backslash before any other character stays: "a\d" keeps all three.
        word += inner;
      }
      if (!closed) return std::nullopt;
      continue;
    }
    word += c;
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace pellora
