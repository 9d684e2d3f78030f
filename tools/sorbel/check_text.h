#ifndef QV_TOOLS_SORBEL_CHECK_TEXT_H
#define QV_TOOLS_SORBEL_CHECK_TEXT_H

// How sorbel check words what it found: counts in their number, the figures of a sound
// database, and the checker's problem texts with their keys and record texts as UTF-8.

#include "isam/isam_check.h"
#include "tools/sorbel/messages.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sorbel {

// The line a check that found nothing ends with: the records, the entries of the indexes and
// the free slots, each counted apart ("quorvale: no problems (3 records, 3 index entries,
// 0 free slots)").
std::string check_summary(const std::string &name, const IsamCheckStats &st);

// A problem text of the whole-database checker as sorbel shows it: an index key or a record
// text the checker quoted byte by byte ('\x01apple\x00') becomes the item text as sorbel list
// shows it, in UTF-8 ('apple'); a key that is not text (free-space keys, damaged keys) keeps
// its bytes. A count of one takes its noun in the singular ("1 block", "1 more problem").
std::string plain_problem(std::string_view text);

} // namespace sorbel

#endif
