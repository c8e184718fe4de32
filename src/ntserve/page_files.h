// The map page's files, embedded in the program at build time from the build's web/MANIFEST.
// Only these names are ever served: no file is opened from a path in a URL.
#pragma once

#include <span>
#include <string_view>

struct PageFile {
  std::string_view path;  // relative, as the manifest names it ("index.html", "vendor/leaflet.js")
  std::string_view data;
};

// Every file of the manifest, sorted by path.
std::span<const PageFile> pageFiles();

// The file at `path`, or null.
const PageFile* findPageFile(std::string_view path);

// The media type for a file name by its extension; application/octet-stream when not known.
std::string_view mediaTypeFor(std::string_view path);
