#pragma once

#include <QtGlobal>

#include <sys/types.h>

namespace Ruvo {

// Which item of the file system something is, and on which mount: the
// mount's id where the system tells it (0 where it does not). Removals stay
// on the mount of what they remove, and working folders lie on the
// temporary folder's: what is mounted or bound there was put there by
// someone else.
struct Place
{
    dev_t device = 0;
    ino_t inode = 0;
    quint64 mount = 0;
};

// The place of the entry name of the open folder folder (or, with AT_FDCWD,
// of a path), or with AT_EMPTY_PATH and "" of the open item itself; a link
// is not followed. False when it cannot be examined.
bool PlaceOf(int folder, const char *name, int flags, Place *place);

// Whether a and b lie on one file system and one mount of it: a folder
// bound from elsewhere on the same file system is on another mount. Where
// the system tells no mount ids, the devices decide.
bool SameMount(const Place &a, const Place &b);

} // namespace Ruvo
