/*
 * Looks up the embedded page files by name and tells the media type that goes with a name. The two
 * lookups are independent: a type is found from the name alone, whether or not such a file exists.
 */
#include "ntserve/page_files.h"

#include <algorithm>

const PageFile* findPageFile(std::string_view path) {
  const std::span<const PageFile> files = pageFiles();
  // The binary search relies on pageFiles() being sorted by path. It stops at the first path not
  // less than the one asked for, hence the test for equality.
  const auto it =
      std::lower_bound(files.begin(), files.end(), path, [](const PageFile& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

std::string_view mediaTypeFor(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view media;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=UTF-8"},
      {".css", "text/css; charset=UTF-8"},
      {".js", "text/javascript; charset=UTF-8"},
      {".mjs", "text/javascript; charset=UTF-8"},
      {".json", "application/json"},
      {".geojson", "application/geo+json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".txt", "text/plain; charset=UTF-8"},
      {".woff2", "font/woff2"},
  };
  // The name must be longer than the extension, so a bare ".html" gets the default type. The
  // comparison is case-sensitive.
  for (const Type& t : kTypes)
    if (path.size() > t.extension.size() && path.substr(path.size() - t.extension.size()) == t.extension) return t.media;
  return "application/octet-stream";
}
