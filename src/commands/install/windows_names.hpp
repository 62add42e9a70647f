#pragma once
// Names that Windows reserves, or reads as another name. Archives are judged
// by these rules on every system, so a package unpacks to the same tree
// everywhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor::install {

// True when Windows would store `name` as this one name of a folder: not a
// device name with or without an extension (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, the last two with superscript digits too, CONIN$, CONOUT$, in any
// case), not ending in a dot or a space, and free of colons (drive prefixes,
// alternate data streams), < > " | ? * and control characters.
bool is_name_windows_holds(std::string_view name);

// Generated short (8.3) names, such as "LONGBU~1.VST" or "LONG~RAB.VST",
// are matched to the long names a file system could have given them by
// key: an alias whose key is among a long name's keys beside it may name
// that long name's file. The alias key is nothing for a name without the
// shape of a generated short name (a base of at most 8 short-name
// characters with a tilde inside); a long name that is a valid short name
// itself has no keys. Keys hold the first three characters of the
// extension and the start of the base: what the alias has before its
// tilde, or the first two characters of it at most, since some systems put
// a hash after them.
std::optional<std::string> short_alias_key(std::string_view alias);
std::vector<std::string> long_name_keys(std::string_view long_name);

// The name under which the folder and the lock file of the plug-in `slug`
// are kept: the slug itself, or "_" + slug + "_" where Windows could not
// hold the slug as a name (a device name, a dot or a space at the end) or
// where it starts with "_", so that no two slugs share a name.
std::string slug_file_name(std::string_view slug);

}  // namespace brinmoor::install
