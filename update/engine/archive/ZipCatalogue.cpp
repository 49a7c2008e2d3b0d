#include "update/engine/archive/ZipCatalogue.h"

#include "update/engine/ItemNames.h"
#include "update/engine/RuvoLocale.h"
#include "update/engine/UpdateLimits.h"

#include <QByteArrayList>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <climits>

#include <sys/stat.h>

namespace Ruvo {

namespace {

// A catalogue larger than this is no update's.
constexpr quint64 MaxCatalogueBytes = 64 * 1024 * 1024;

const QByteArray EndSignature("PK\x05\x06", 4);

std::function<void(quint64)> &entryHook()
{
    static std::function<void(quint64)> hook;
    return hook;
}

quint16 u16(const QByteArray &b, qint64 at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}
quint32 u32(const QByteArray &b, qint64 at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}
quint64 u64(const QByteArray &b, qint64 at)
{
    return quint64(u32(b, at)) | quint64(u32(b, at + 4)) << 32;
}

// Gives visit the id and the data of each extra field in extra, in order,
// until one runs past the end; false as soon as visit returns false.
bool forEachField(const QByteArray &extra, const std::function<bool(quint16 id, const QByteArray &data)> &visit)
{
    for (qsizetype field = 0; field + 4 <= extra.size();) {
        const quint16 id = u16(extra, field), length = u16(extra, field + 2);
        if (field + 4 + length > extra.size())
            break;
        if (!visit(id, extra.mid(field + 4, length)))
            return false;
        field += 4 + length;
    }
    return true;
}

// A Unicode path field (version, the name's CRC, a name).
constexpr quint16 UnicodePathId = 0x7075;
// The name a Unicode path field's data holds; one too short to hold a name
// names nothing.
QByteArray unicodePath(const QByteArray &data)
{
    return data.size() > 5 ? data.mid(5) : QByteArray();
}

// The size bytes at offset; empty when they do not all lie in the file.
QByteArray readAt(QFile &file, quint64 offset, quint64 size)
{
    const quint64 length = quint64(file.size());
    if (size == 0 || size > length || offset > length - size || !file.seek(qint64(offset)))
        return {};
    QByteArray bytes = file.read(qint64(size));
    return quint64(bytes.size()) == size ? bytes : QByteArray();
}

// An entry name that would be written outside the destination.
bool escapes(const QString &entry)
{
    if (entry.startsWith(QLatin1Char('/')) || entry.startsWith(QLatin1Char('\\')) || entry.contains(QChar(0))
        || (entry.size() > 1 && entry.at(1) == QLatin1Char(':')))
        return true;
    const QStringList parts = QString(entry).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// Whether the name ends in a version suffix, as VMS writes it: ";" and
// nothing but digits (none included) at the end of a file's name. unzip
// drops it; a folder's name keeps it.
bool hasVersionSuffix(const QByteArray &name)
{
    const qsizetype semicolon = name.lastIndexOf(';');
    if (semicolon < 0 || name.indexOf('/', semicolon) >= 0)
        return false;
    return std::all_of(name.begin() + semicolon + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isAscii(const QByteArray &name)
{
    return std::all_of(name.begin(), name.end(), [](char c) { return quint8(c) < 0x80; });
}

// Whether unzip writes the names of entries that system made (the upper
// byte of "version made by") as they are, whatever version of zip made
// them: every system it knows but MS-DOS (0) and OS/2 (6), whose names it
// reads in their code page, and Windows NTFS (11), whose names it reads so
// when version 5.0 made them. Names marked as UTF-8 are no exception.
bool keepsNamesOf(quint8 system)
{
    static constexpr quint8 kept[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 30};
    return std::find(std::begin(kept), std::end(kept), system) != std::end(kept);
}

// Whether unzip writes what the entry holds as it is listed, by the
// entry's attributes, as UnZip 6.00 does: the version needed to extract is
// at most 4.6, and not VMS's (whose entries it asks about); the compression
// method is one it has (stored, shrunk, imploded, deflated, Deflate64,
// bzip2); the entry is not encrypted (without a password nothing is
// written); it is no volume label (attribute 0x08 where MS-DOS, Atari,
// OS/2 or Windows NTFS made it), which unzip skips; and a link comes from a
// system whose links unzip makes links (VMS, Unix, Atari, BeOS, AtheOS;
// from any other it writes a file) and declares a target of 1 to
// PATH_MAX - 1 bytes (an empty one is written as a file, a longer one not
// at all).
bool unpacksAsListed(quint16 versionNeeded, quint16 method, quint16 flags, quint8 system, quint32 external, bool link,
                     quint64 size)
{
    static constexpr quint16 methods[] = {0, 1, 6, 8, 9, 12};
    static constexpr quint8 labelled[] = {0, 5, 6, 11};
    static constexpr quint8 linking[] = {2, 3, 5, 16, 30};
    const auto among = [](const auto &values, auto value) {
        return std::find(std::begin(values), std::end(values), value) != std::end(values);
    };
    if ((versionNeeded & 0xff) > 46 || versionNeeded >> 8 == 2 || !among(methods, method) || (flags & 1))
        return false;
    if ((external & 0x08) && among(labelled, system))
        return false;
    return !link || (among(linking, system) && size > 0 && size < PATH_MAX);
}

// Whether a part of the name is longer than a name may be (NAME_MAX):
// unzip cannot make it.
bool hasLongPart(const QByteArray &name)
{
    const QList<QByteArray> parts = name.split('/');
    return std::any_of(parts.begin(), parts.end(), [](const QByteArray &part) { return part.size() > NAME_MAX; });
}

// Whether the name is too long for a path below any destination (one of
// a byte at the least; see RefusalIn): such a name is refused before any
// path is made of it.
bool tooLongForAnyPath(const QByteArray &name)
{
    return name.size() + (name.endsWith('/') ? 1 : 0) > PATH_MAX - 3;
}

// Whether a part of the name is empty or ".", which unzip drops (and a
// "." at the end makes a file "_" in a folder); the "/" that ends a
// folder's name is no part.
bool hasEmptyPart(const QByteArray &name)
{
    const QByteArray path = name.endsWith('/') ? name.chopped(1) : name;
    const QList<QByteArray> parts = path.split('/');
    return std::any_of(parts.begin(), parts.end(), [](const QByteArray &part) { return part.isEmpty() || part == "."; });
}

// The path below the destination where unzip puts an entry whose name has
// no empty or "." parts (a "\" is part of a name).
QByteArray pathOf(const QByteArray &name)
{
    return name.endsWith('/') ? name.chopped(1) : name;
}

// What an entry's record in the catalogue says of its data, which its local
// header must say too.
struct Declared
{
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint64 packedSize = 0;
    quint64 size = 0;
};

// What an entry's local header says, as far as the catalogue must agree.
struct LocalRecord
{
    bool read = false; // a local header stands there
    bool nameDiffers = false;
    bool fieldsDiffer = false;
    // Where its header, data and data descriptor end (~0: beyond the file).
    quint64 end = 0;
};

constexpr quint16 DescriptorFlag = 0x0008;

// The length of the data descriptor at the start of bytes that holds what
// the catalogue declares, with or without its signature, its sizes of 4 or
// 8 bytes each; the longest that does, and 0 when none does.
qsizetype descriptorLength(const QByteArray &bytes, const Declared &declared)
{
    const auto holds = [&](qsizetype at, bool wide) {
        const qsizetype length = at + (wide ? 20 : 12);
        if (bytes.size() < length || u32(bytes, at) != declared.crc)
            return qsizetype(0);
        const quint64 packed = wide ? u64(bytes, at + 4) : u32(bytes, at + 4);
        const quint64 size = wide ? u64(bytes, at + 12) : u32(bytes, at + 8);
        return packed == declared.packedSize && size == declared.size ? length : qsizetype(0);
    };
    const bool signature = bytes.size() >= 4 && u32(bytes, 0) == 0x08074b50;
    for (const bool wide : {true, false}) {
        if (const qsizetype length = signature ? holds(4, wide) : 0)
            return length;
        if (const qsizetype length = holds(0, wide))
            return length;
    }
    return 0;
}

// Reads the local header at localAt of the entry named name and compares
// it with what the catalogue declares (see the class's comment).
LocalRecord readLocalRecord(QFile &file, quint64 localAt, const QByteArray &name, const Declared &declared)
{
    LocalRecord record;
    const QByteArray header = readAt(file, localAt, 30);
    if (header.isEmpty() || u32(header, 0) != 0x04034b50)
        return record;
    const quint64 nameLength = u16(header, 26), extraLength = u16(header, 28);
    const QByteArray fields = readAt(file, localAt + 30, nameLength + extraLength);
    if (quint64(fields.size()) != nameLength + extraLength)
        return record;
    record.read = true;
    // The name, and those of its Unicode path fields, which unzip compares
    // with the catalogue's; the sizes that are full are in its Zip64 field
    // (the uncompressed one first), where unzip takes them from.
    record.nameDiffers = fields.left(qsizetype(nameLength)) != name;
    quint64 packedSize = u32(header, 18), size = u32(header, 22);
    forEachField(fields.mid(qsizetype(nameLength)), [&](quint16 id, const QByteArray &data) {
        if (id == UnicodePathId && unicodePath(data) != name)
            record.nameDiffers = true;
        if (id == 0x0001) {
            qsizetype value = 0;
            for (quint64 *full : {&size, &packedSize}) {
                if (*full == 0xffffffff && value + 8 <= data.size()) {
                    *full = u64(data, value);
                    value += 8;
                }
            }
        }
        return true;
    });
    const quint16 flags = u16(header, 6), method = u16(header, 8);
    const quint32 crc = u32(header, 14);
    // With a data descriptor, unzip takes the catalogue's CRC and sizes;
    // the local ones are zero as a stream writes them, or the catalogue's.
    const bool described = flags & DescriptorFlag;
    const auto agrees = [described](quint64 local, quint64 listed) {
        return local == listed || (described && local == 0);
    };
    record.fieldsDiffer = flags != declared.flags || method != declared.method || !agrees(crc, declared.crc)
                          || !agrees(packedSize, declared.packedSize) || !agrees(size, declared.size);
    // The data, and after it the descriptor.
    const quint64 fileSize = quint64(file.size());
    const quint64 dataAt = localAt + 30 + nameLength + extraLength;
    if (declared.packedSize > fileSize || dataAt + declared.packedSize > fileSize) {
        record.end = ~quint64(0);
        return record;
    }
    record.end = dataAt + declared.packedSize;
    if (described) {
        const quint64 left = std::min<quint64>(24, fileSize - record.end);
        const qsizetype descriptor = descriptorLength(readAt(file, record.end, left), declared);
        if (descriptor == 0)
            record.fieldsDiffer = true;
        record.end += quint64(descriptor);
    }
    return record;
}

// The hash of a path, made part by part: of the destination, and of a part
// below the path of the hash above.
size_t destinationKey()
{
    return QHashSeed::globalSeed();
}
size_t keyBelow(size_t above, QByteArrayView part)
{
    return qHash(part, above);
}

} // namespace

ZipCatalogue ZipCatalogue::Read(const QString &archive, qint64 maxItems, const std::atomic_bool *stop)
{
    ZipCatalogue catalogue;
    if (catalogue.ReadEntries(archive, maxItems, stop))
        catalogue.mRefusal = catalogue.Check(maxItems, stop);
    return catalogue;
}

bool ZipCatalogue::ReadEntries(const QString &archive, qint64 maxItems, const std::atomic_bool *stop)
{
    const auto unreadable = [this] {
        mRefusal = RuvoLocale::kArchiveUnreadableReason();
        return false;
    };
    const auto ambiguous = [this] {
        mRefusal = RuvoLocale::kArchiveAmbiguousReason();
        return false;
    };
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22)
        return unreadable();
    const quint64 fileSize = quint64(file.size());

    // The end record lies within the last 64 KiB + 22 bytes, and is found
    // from the end, as the readers of zip files find it: it is the last
    // signature there, and its comment ends exactly at the end of the file.
    // Signatures before it are bytes of the entries or of the catalogue (a
    // zip file stored in the archive as it is has one), unless one of them
    // reads as an end record that ends at the end of the file too: then
    // the archive reads two ways, also where the last signature lies inside
    // that record's comment.
    const quint64 tailSize = std::min<quint64>(fileSize, 65535 + 22);
    const quint64 tailStart = fileSize - tailSize;
    const QByteArray tail = readAt(file, tailStart, tailSize);
    const auto endsTheFile = [&tail](qsizetype record) {
        return record + 22 <= tail.size() && record + 22 + u16(tail, record + 20) == tail.size();
    };
    const qsizetype at = tail.lastIndexOf(EndSignature);
    if (at < 0)
        return unreadable();
    for (qsizetype earlier = at; earlier > 0;) {
        earlier = tail.lastIndexOf(EndSignature, earlier - 1);
        if (earlier >= 0 && endsTheFile(earlier))
            return ambiguous();
    }
    if (at + 22 > tail.size())
        return unreadable();
    if (!endsTheFile(at))
        return ambiguous();
    const quint64 endAt = tailStart + quint64(at);
    quint64 disk = u16(tail, at + 4), catalogueDisk = u16(tail, at + 6), onDisk = u16(tail, at + 8);
    quint64 count = u16(tail, at + 10), size = u32(tail, at + 12), offset = u32(tail, at + 16);
    // Where the catalogue has to end.
    quint64 catalogueEnd = endAt;

    // A Zip64 locator right before the end record: the Zip64 end record it
    // points to stands right before it, and is the one that counts.
    const QByteArray locator = endAt >= 20 ? readAt(file, endAt - 20, 20) : QByteArray();
    if (!locator.isEmpty() && u32(locator, 0) == 0x07064b50) {
        if (u32(locator, 4) != 0 || u32(locator, 16) != 1)
            return unreadable();
        const quint64 end64At = u64(locator, 8);
        const QByteArray end64 = readAt(file, end64At, 56);
        if (end64.isEmpty() || u32(end64, 0) != 0x06064b50)
            return unreadable();
        const quint64 recordSize = u64(end64, 4);
        if (end64At > endAt - 20 || recordSize < 44 || endAt - 20 - end64At - 12 != recordSize)
            return ambiguous();
        const quint64 disk64 = u32(end64, 16), catalogueDisk64 = u32(end64, 20), onDisk64 = u64(end64, 24),
                      count64 = u64(end64, 32), size64 = u64(end64, 40), offset64 = u64(end64, 48);
        // Each field of the ordinary record is full, or says the same.
        const auto agrees = [](quint64 field, quint64 full, quint64 value) { return field == full || field == value; };
        if (!agrees(disk, 0xffff, disk64) || !agrees(catalogueDisk, 0xffff, catalogueDisk64)
            || !agrees(onDisk, 0xffff, onDisk64) || !agrees(count, 0xffff, count64)
            || !agrees(size, 0xffffffff, size64) || !agrees(offset, 0xffffffff, offset64))
            return ambiguous();
        disk = disk64, catalogueDisk = catalogueDisk64, onDisk = onDisk64;
        count = count64, size = size64, offset = offset64;
        catalogueEnd = end64At;
    } else if (count == 0xffff || size == 0xffffffff || offset == 0xffffffff) {
        // Full fields without the Zip64 record that holds their values.
        return unreadable();
    }
    if (disk != 0 || catalogueDisk != 0 || onDisk != count || size > MaxCatalogueBytes)
        return unreadable();
    if (count > quint64(maxItems)) {
        mRefusal = TooManyItemsReason(maxItems);
        return false;
    }
    // The catalogue starts where it says and ends where the end record
    // begins: no bytes before the archive that its offsets do not count.
    if (offset > catalogueEnd || size > catalogueEnd)
        return unreadable();
    if (catalogueEnd - offset != size)
        return ambiguous();
    const QByteArray bytes = readAt(file, offset, size);
    if (quint64(bytes.size()) != size)
        return unreadable();

    // Exactly the declared entries, which fill the catalogue.
    qint64 entryAt = 0;
    // Where each entry's local header, data and descriptor begin and end,
    // and the bytes they cover together.
    QList<std::pair<quint64, quint64>> spans;
    quint64 covered = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (entryHook())
            entryHook()(i);
        if (stop && *stop) {
            mRefusal = RuvoLocale::kUnpackFailedReason();
            return false;
        }
        if (entryAt + 46 > bytes.size() || u32(bytes, entryAt) != 0x02014b50)
            return unreadable();
        const qint64 nameLength = u16(bytes, entryAt + 28), extraLength = u16(bytes, entryAt + 30),
                     commentLength = u16(bytes, entryAt + 32);
        const quint16 madeBy = u16(bytes, entryAt + 4), versionNeeded = u16(bytes, entryAt + 6),
                      flags = u16(bytes, entryAt + 8), method = u16(bytes, entryAt + 10);
        const quint16 internal = u16(bytes, entryAt + 36);
        const quint32 external = u32(bytes, entryAt + 38);
        quint64 unpackedSize = u32(bytes, entryAt + 24);
        quint64 packedSize = u32(bytes, entryAt + 20);
        bool sizeInZip64 = unpackedSize == 0xffffffff, packedSizeInZip64 = packedSize == 0xffffffff;
        quint64 localAt = u32(bytes, entryAt + 42);
        bool localAtInZip64 = localAt == 0xffffffff;
        const qint64 next = entryAt + 46 + nameLength + extraLength + commentLength;
        if (next > bytes.size())
            return unreadable();
        Entry entry;
        entry.name = bytes.mid(entryAt + 46, nameLength);
        const QByteArray extra = bytes.mid(entryAt + 46 + nameLength, extraLength);
        const bool fieldsRead = forEachField(extra, [&](quint16 id, const QByteArray &data) {
            // A Unicode path field, which the tool may use in place of the
            // name.
            if (id == UnicodePathId)
                entry.otherNames.append(unicodePath(data));
            // An "ASi Unix" field, whose mode unzip may take in place of
            // the attributes'.
            if (id == 0x756e)
                entry.otherwise = true;
            // Zip64 values, each there when its field is full: the
            // uncompressed size, the compressed size, the local header's
            // offset.
            if (id == 0x0001 && (sizeInZip64 || packedSizeInZip64 || localAtInZip64)) {
                qsizetype value = 0;
                const auto take = [&](quint64 *into) {
                    if (value + 8 > data.size())
                        return false;
                    *into = u64(data, value);
                    value += 8;
                    return true;
                };
                if ((sizeInZip64 && !take(&unpackedSize)) || (packedSizeInZip64 && !take(&packedSize))
                    || (localAtInZip64 && !take(&localAt)))
                    return false;
                sizeInZip64 = packedSizeInZip64 = localAtInZip64 = false;
            }
            return true;
        });
        if (!fieldsRead || sizeInZip64 || packedSizeInZip64 || localAtInZip64)
            return unreadable();
        entry.size = unpackedSize;
        mUnpackedSize = unpackedSize > ~mUnpackedSize ? ~quint64(0) : mUnpackedSize + unpackedSize;
        // Whatever system made it: a Unix mode in the upper half that says
        // link is taken as one (the tool may make one from it). Bit 2 of
        // the internal attributes makes unzip write a link as a file.
        entry.link = S_ISLNK(mode_t(external >> 16));
        if (entry.link && (internal & 4))
            entry.otherwise = true;
        entry.system = quint8(madeBy >> 8);
        if (!unpacksAsListed(versionNeeded, method, flags, entry.system, external, entry.link, unpackedSize))
            entry.otherwise = true;
        // The local header, where unzip reads the entry, must say what the
        // catalogue says.
        const Declared declared{flags, method, u32(bytes, entryAt + 16), packedSize, unpackedSize};
        const LocalRecord local = readLocalRecord(file, localAt, entry.name, declared);
        if (!local.read)
            return unreadable();
        entry.localNameDiffers = local.nameDiffers;
        if (local.fieldsDiffer)
            entry.otherwise = true;
        // No entry's bytes may be another's, nor the catalogue's: what the
        // entries cover together fits before the catalogue, and once in
        // order, each ends before the next begins.
        if (local.end > offset || local.end - localAt > offset - covered)
            return unreadable();
        covered += local.end - localAt;
        spans.append({localAt, local.end});
        mEntries.append(entry);
        entryAt = next;
    }
    if (entryAt != bytes.size())
        return unreadable();
    std::sort(spans.begin(), spans.end());
    for (qsizetype i = 1; i < spans.size(); ++i) {
        if (spans[i - 1].second > spans[i].first)
            return unreadable();
    }
    return true;
}

QString ZipCatalogue::Check(qint64 maxItems, const std::atomic_bool *stop)
{
    const auto stopped = [stop] { return stop && *stop; };
    for (const Entry &entry : std::as_const(mEntries)) {
        if (stopped())
            return RuvoLocale::kUnpackFailedReason();
        const QList<QByteArray> names = QList<QByteArray>{entry.name} + entry.otherNames;
        // Names are UTF-8, whatever the entry's flag says: the tool writes
        // their bytes as they are.
        const auto isText = [](const QByteArray &name) { return QByteArrayView(name).isValidUtf8(); };
        if (!std::all_of(names.begin(), names.end(), isText))
            return NamedReason(RuvoLocale::kNameEncodingReason(), entry.name);
        for (const QByteArray &name : names) {
            if (HasControlCharacter(QString::fromUtf8(name)))
                return NamedReason(RuvoLocale::kControlCharacterReason(), entry.name);
        }
        for (const QByteArray &name : names) {
            if (escapes(QString::fromUtf8(name)))
                return NamedReason(RuvoLocale::kItemOutsideReason(), name);
        }
        // Only names unzip writes as they are.
        if (entry.name.contains('\\') || hasVersionSuffix(entry.name) || hasEmptyPart(entry.name)
            || hasLongPart(entry.name) || tooLongForAnyPath(entry.name)
            || (!isAscii(entry.name) && !keepsNamesOf(entry.system)) || entry.otherwise)
            return NamedReason(RuvoLocale::kItemUnpackedOtherwiseReason(), entry.name);
        for (const QByteArray &other : entry.otherNames) {
            if (other != entry.name)
                return NamedReason(RuvoLocale::kTwoNamesReason(), entry.name);
        }
        if (entry.localNameDiffers)
            return NamedReason(RuvoLocale::kTwoNamesReason(), entry.name);
    }
    // Each path is one item, and the folders it lies in: each is listed as
    // its part below the folder that holds it. Every name is clean now (no
    // empty, "." or ".." part, no backslash): its path is the name without
    // the "/" that ends a folder's. Of the items listed twice, the first
    // is told once no entry turns out to lie below a link.
    QList<qsizetype> itemOf;
    itemOf.reserve(mEntries.size());
    qsizetype listedTwice = -1;
    // Room for as many items as the names have parts, up to the bound, at
    // once: the lists grow no further than that.
    qsizetype parts = 0;
    for (const Entry &entry : std::as_const(mEntries))
        parts += pathOf(entry.name).count('/') + 1;
    mItems.reserve(std::min<qsizetype>(parts, maxItems + 1));
    mByKey.reserve(std::min<qsizetype>(parts, maxItems + 1));
    for (const Entry &entry : std::as_const(mEntries)) {
        if (stopped())
            return RuvoLocale::kUnpackFailedReason();
        const QByteArray path = pathOf(entry.name);
        const Kind kind = entry.name.endsWith('/') ? Kind::Folder : entry.link ? Kind::Link : Kind::File;
        qsizetype item = -1;
        for (qsizetype from = 0;;) {
            const qsizetype slash = path.indexOf('/', from);
            const bool last = slash < 0;
            bool twice = false;
            item = List(item, QByteArrayView(path).sliced(from, (last ? path.size() : slash) - from),
                        last ? kind : Kind::Folder, last, &twice);
            if (twice && listedTwice < 0)
                listedTwice = item;
            if (last)
                break;
            from = slash + 1;
        }
        if (kind == Kind::File)
            mItems[item].size = entry.size;
        if (entry.link)
            mItems[item].linked = true;
        itemOf.append(item);
        if (mItems.size() > maxItems)
            return listedTwice >= 0 ? NamedReason(RuvoLocale::kDuplicateItemReason(), PathOf(listedTwice))
                                    : TooManyItemsReason(maxItems);
    }
    // An entry below a link would be written wherever the link points.
    for (qsizetype i = 0; i < mEntries.size(); ++i) {
        if (stopped())
            return RuvoLocale::kUnpackFailedReason();
        for (qsizetype folder = mItems.at(itemOf.at(i)).parent; folder >= 0; folder = mItems.at(folder).parent) {
            if (mItems.at(folder).linked)
                return NamedReason(RuvoLocale::kItemThroughLinkReason(), mEntries.at(i).name);
        }
    }
    if (listedTwice >= 0)
        return NamedReason(RuvoLocale::kDuplicateItemReason(), PathOf(listedTwice));
    return {};
}

QString ZipCatalogue::RefusalIn(const QString &destination) const
{
    // unzip makes destination + "/" + the name, which with its terminating
    // NUL must fit in PATH_MAX bytes, and cuts a longer one short. A
    // folder's path (its name ends in "/") takes one byte more.
    const qsizetype room = PATH_MAX - QFile::encodeName(destination).size() - 2;
    for (const Entry &entry : mEntries) {
        if (entry.name.size() + (entry.name.endsWith('/') ? 1 : 0) > room)
            return NamedReason(RuvoLocale::kItemUnpackedOtherwiseReason(), entry.name);
    }
    return {};
}

void ZipCatalogue::SetEntryHookForTests(std::function<void(quint64 entry)> hook)
{
    entryHook() = std::move(hook);
}

qsizetype ZipCatalogue::List(qsizetype parent, QByteArrayView part, Kind kind, bool explicitly, bool *twice)
{
    const size_t key = keyBelow(parent < 0 ? destinationKey() : mItems.at(parent).key, part);
    const qsizetype found = ItemAt(parent, part, key);
    if (found < 0) {
        mItems.append({parent, part.toByteArray(), key, mByKey.value(key, -1), kind, explicitly, false, 0});
        mByKey.insert(key, mItems.size() - 1);
        *twice = false;
        return mItems.size() - 1;
    }
    Item &item = mItems[found];
    *twice = item.kind != kind || (explicitly && item.explicitly);
    if (!*twice && explicitly)
        item.explicitly = true;
    return found;
}

qsizetype ZipCatalogue::ItemAt(qsizetype parent, QByteArrayView part, size_t key) const
{
    qsizetype item = mByKey.value(key, -1);
    while (item >= 0 && (mItems.at(item).parent != parent || mItems.at(item).part != part))
        item = mItems.at(item).sameKey;
    return item;
}

std::optional<ZipCatalogue::Listed> ZipCatalogue::Find(const QByteArray &path) const
{
    qsizetype item = -1;
    size_t key = destinationKey();
    for (qsizetype from = 0; from <= path.size();) {
        qsizetype slash = path.indexOf('/', from);
        if (slash < 0)
            slash = path.size();
        const QByteArrayView part = QByteArrayView(path).sliced(from, slash - from);
        key = keyBelow(key, part);
        item = ItemAt(item, part, key);
        if (item < 0)
            return std::nullopt;
        from = slash + 1;
    }
    return Listed{item, mItems.at(item).kind, mItems.at(item).size};
}

QByteArray ZipCatalogue::PathOf(qsizetype number) const
{
    QByteArrayList parts;
    for (qsizetype item = number; item >= 0; item = mItems.at(item).parent)
        parts.prepend(mItems.at(item).part);
    return parts.join('/');
}

} // namespace Ruvo
