#pragma once

#include <QString>

// The bounds an update keeps to beyond the configured sizes, and the
// reasons the user is given when it does not.
namespace Ruvo {

// The most items (files, folders, links) an update may hold: an
// application has a few thousand, and every walk of an unpacked update is
// bounded by this.
qint64 MaxUpdateItems();
// Tests: another bound (0: the usual one).
void SetMaxUpdateItemsForTests(qint64 items);

// A size for messages, in whole units where it is one: "4 MiB", "256 KiB",
// "1.5 GiB".
QString SizeText(qint64 bytes);
// Why an update is refused, for the user, when it holds more than items
// items, or would unpack to more than bytes bytes.
QString TooManyItemsReason(qint64 items);
QString UnpackTooLargeReason(qint64 bytes);

} // namespace Ruvo
