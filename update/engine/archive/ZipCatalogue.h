#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace Ruvo {

// The list of contents (central directory) of a zip archive that is to be
// unpacked as an update, and what the archive is allowed to put on disk.
//
// The catalogue must be found in exactly one way, so that the unzip tool
// cannot read another one: the end record is the last one in the archive's
// last 64 KiB + 22 bytes, as unzip takes it, its comment ending at the end
// of the file, and no record before it ends there too (the signatures of
// zip files the archive holds are no records); when a Zip64 locator stands
// before it, the Zip64 end record right before the locator, with the end
// record's fields full or equal to it; the catalogue starting exactly where
// it says and ending right where the (Zip64) end record begins; one part
// only, and exactly the number of entries it declares.
//
// Every name must be UTF-8 text without control characters (also the name
// in a Unicode path field), stay inside the destination, lie below no entry
// that is a link, and name one item only (once unpacked, each path is one
// file, folder or link). An update holds no more than a bound of items.
//
// What unzip makes of an entry must be what the catalogue lists, so a name
// is taken only where unzip is known to write it byte for byte, in the
// UTF-8 locale ZipShell runs it in; every other entry is refused:
// - ASCII names, made by any system, and names beyond ASCII made by a
//   system whose names unzip leaves alone (it reads those of MS-DOS, OS/2
//   and some of Windows NTFS in their code page);
// - no empty, "." or ".." part anywhere (the "/" that ends a folder's name
//   aside), no "\" (unzip splits it into folders when MS-DOS made the
//   entry), and no version suffix at the end of a file's name (";" and
//   digits, which unzip drops);
// - a Unicode path field, which unzip may take in place of the name, only
//   when it holds the name itself;
// - no "ASi Unix" extra field (whose mode unzip takes, a link's included,
//   when the attributes hold none), and no link whose internal attributes
//   have bit 2 set (unzip makes it a file);
// - the local header, where unzip reads the entry, says what the
//   catalogue says: it has the signature of one, the same name (its
//   Unicode path fields too: unzip goes on with the catalogue's name, and
//   fails), the same flags (unzip takes the UTF-8 and the data descriptor
//   flag from it), compression method, CRC and sizes (the sizes in its
//   Zip64 field where they are full). With a data descriptor (bit 3 of the
//   flags), where unzip takes the catalogue's CRC and sizes, the local ones
//   are the catalogue's or zero, and a descriptor holding the catalogue's
//   follows the data. Its version needed (unzip reads the catalogue's) and
//   time (which only dates the file) may differ, as zip writes them;
// - no entry's local header, data and descriptor overlap another's or the
//   catalogue (unzip refuses such an archive once it meets the overlap);
// - only entries unzip writes as they are listed (unpacksAsListed): the
//   versions and compression methods it has, nothing encrypted, no volume
//   label, links only from the systems whose links it makes and with a
//   target it can make;
// - no part of a name longer than a name may be (NAME_MAX bytes), no name
//   too long for a path below any destination, refused before any path is
//   made of it, and below the destination, no path longer than the system
//   allows (unzip cuts it short), which RefusalIn tells.
//
// What the check builds follows the size of the catalogue, whatever the
// names: each folder of a path is kept once, as its own part below the
// folder that holds it, never as the whole path.
class ZipCatalogue
{
public:
    enum class Kind { File, Folder, Link };

    // Reads the catalogue of archive, which may list at most maxItems items
    // (its entries and the folders that hold them). A set stop flag ends
    // the reading at the next entry, the archive then refused.
    static ZipCatalogue Read(const QString &archive, qint64 maxItems, const std::atomic_bool *stop = nullptr);

    // Why the archive may not be unpacked, for the user; empty when it may.
    QString Refusal() const { return mRefusal; }
    // Why the archive may not be unpacked into destination, the folder as
    // the tool is given it: an item whose path there would be longer than
    // the system allows; empty when there is none.
    QString RefusalIn(const QString &destination) const;

    // Tests: called with each entry's number as it is read (nullptr: none).
    static void SetEntryHookForTests(std::function<void(quint64 entry)> hook);

    // What must stand below the destination once the archive is unpacked:
    // each item (what an entry lists, and the folders that hold one) by its
    // number, 0 to Count() - 1 in the catalogue's order, and its kind; a
    // file with the bytes its entry declares it unpacks to.
    struct Listed
    {
        qsizetype number = 0;
        Kind kind = Kind::File;
        quint64 size = 0;
    };
    qsizetype Count() const { return mItems.size(); }
    // The item at path (as bytes, "/" between its parts); none when the
    // catalogue lists nothing there.
    std::optional<Listed> Find(const QByteArray &path) const;
    // The path of the item of that number.
    QByteArray PathOf(qsizetype number) const;
    // The bytes the entries declare they unpack to, all together (they may
    // lie: what is written is bounded while it is written).
    quint64 UnpackedSize() const { return mUnpackedSize; }

private:
    // One entry: the name's bytes, and those of its Unicode path fields.
    struct Entry
    {
        QByteArray name;
        QList<QByteArray> otherNames;
        quint64 size = 0; // uncompressed, as declared
        quint8 system = 0; // the system that made it ("version made by")
        bool link = false;
        // Its attributes, extra fields or local header make unzip give it
        // another kind, name or content than the one listed.
        bool otherwise = false;
        // Its local header names it otherwise.
        bool localNameDiffers = false;
    };
    // One listed item: its part of the path below the folder that holds
    // it, and the hash of its whole path, by which it is found.
    struct Item
    {
        qsizetype parent = -1; // the item that holds it; -1: the destination
        QByteArray part;
        size_t key = 0;          // the hash of its path
        qsizetype sameKey = -1;  // the item made before it whose path has the same hash
        Kind kind = Kind::Folder;
        bool explicitly = false; // listed by an entry of its own
        bool linked = false;     // an entry lists it as a link
        quint64 size = 0;
    };

    bool ReadEntries(const QString &archive, qint64 maxItems, const std::atomic_bool *stop);
    QString Check(qint64 maxItems, const std::atomic_bool *stop);
    // Lists the part below parent (-1: the destination) as an item of the
    // kind, explicitly when an entry of its own lists it, and gives its
    // number; twice tells whether it is listed already as another item.
    qsizetype List(qsizetype parent, QByteArrayView part, Kind kind, bool explicitly, bool *twice);
    // The item of the part below parent (-1: the destination), whose path
    // has the hash key; -1 when there is none.
    qsizetype ItemAt(qsizetype parent, QByteArrayView part, size_t key) const;

    QList<Entry> mEntries;
    quint64 mUnpackedSize = 0;
    QString mRefusal;
    QList<Item> mItems;
    // The last item made of each hash of a path.
    QHash<size_t, qsizetype> mByKey;
};

} // namespace Ruvo
