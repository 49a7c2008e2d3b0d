#include "core/HexPicture.h"

#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio> // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <jerror.h>

namespace {

// The value of each hexadecimal digit; 0xFF for every other byte.
constexpr std::array<unsigned char, 256> digitValues = [] {
    std::array<unsigned char, 256> values{};
    values.fill(0xFF);
    for (int c = '0'; c <= '9'; ++c)
        values[size_t(c)] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        values[size_t(c)] = static_cast<unsigned char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        values[size_t(c)] = static_cast<unsigned char>(c - 'A' + 10);
    return values;
}();

// Decodes pairs of digits into out; false at the first character that is no
// digit.
bool decodePairs(const char *hex, size_t pairs, JOCTET *out)
{
    for (size_t i = 0; i < pairs; ++i) {
        const unsigned char high = digitValues[static_cast<unsigned char>(hex[2 * i])];
        const unsigned char low = digitValues[static_cast<unsigned char>(hex[2 * i + 1])];
        if ((high | low) & 0xF0)
            return false;
        out[i] = JOCTET((high << 4) | low);
    }
    return true;
}

bool allDigits(const char *hex, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (digitValues[static_cast<unsigned char>(hex[i])] == 0xFF)
            return false;
    return true;
}

struct ErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void leaveOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr) {}

// The JPEG reader's input: the text decoded a block at a time.
struct HexSource
{
    jpeg_source_mgr manager{};
    const char *next = nullptr;
    const char *end = nullptr;
    bool badDigit = false;
    JOCTET block[8192];
};

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info)
{
    auto *source = reinterpret_cast<HexSource *>(info->src);
    const size_t pairs = std::min(sizeof source->block, size_t(source->end - source->next) / 2);
    if (pairs == 0) {
        // The text ends before the picture does: the reader finishes what
        // it has, as it does for a short file.
        WARNMS(info, JWRN_JPEG_EOF);
        source->block[0] = 0xFF;
        source->block[1] = JPEG_EOI;
        source->manager.next_input_byte = source->block;
        source->manager.bytes_in_buffer = 2;
        return TRUE;
    }
    if (!decodePairs(source->next, pairs, source->block)) {
        source->badDigit = true;
        ERREXIT(info, JERR_INPUT_EOF);
    }
    source->next += 2 * pairs;
    source->manager.next_input_byte = source->block;
    source->manager.bytes_in_buffer = pairs;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count)
{
    auto *source = reinterpret_cast<HexSource *>(info->src);
    while (count > 0) {
        if (size_t(count) <= source->manager.bytes_in_buffer) {
            source->manager.next_input_byte += count;
            source->manager.bytes_in_buffer -= size_t(count);
            return;
        }
        count -= long(source->manager.bytes_in_buffer);
        source->manager.bytes_in_buffer = 0;
        fillInput(info);
    }
}

void termSource(j_decompress_ptr) {}

// What the reader produced; false sends the text down the general road.
bool readJpeg(const char *hex, size_t length, QImage *image)
{
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    HexSource source;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveOnError;
    errors.manager.output_message = ignoreMessage;
    // Everything the jump skips is plain data or released by
    // jpeg_destroy_decompress; the image is released by its owner.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        *image = QImage();
        return false;
    }
    jpeg_create_decompress(&info);
    source.next = hex;
    source.end = hex + length;
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0; // the reader asks for the first block
    source.manager.init_source = initSource;
    source.manager.fill_input_buffer = fillInput;
    source.manager.skip_input_data = skipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = termSource;
    info.src = &source.manager;
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF); // Exif: orientation
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF); // ICC colour profile
    jpeg_read_header(&info, TRUE);

    const bool plain = info.num_components == 1 || (info.num_components == 3 && info.jpeg_color_space != JCS_UNKNOWN);
    const qint64 bytes = qint64(info.image_width) * qint64(info.image_height) * 4;
    if (!plain || info.marker_list != nullptr || info.image_width == 0 || info.image_height == 0
        || info.image_width > 32767 || info.image_height > 32767
        || bytes > qint64(QImageReader::allocationLimit()) * 1024 * 1024) {
        jpeg_destroy_decompress(&info);
        return false;
    }
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    info.out_color_space = JCS_EXT_BGRA; // the bytes of a Format_RGB32 pixel, alpha 0xFF
#else
    info.out_color_space = JCS_EXT_ARGB;
#endif
    jpeg_start_decompress(&info);
    *image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    if (image->isNull()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[4];
        const int count = int(std::min<JDIMENSION>(4, info.output_height - info.output_scanline));
        for (int i = 0; i < count; ++i)
            rows[i] = image->scanLine(int(info.output_scanline) + i);
        jpeg_read_scanlines(&info, rows, JDIMENSION(count));
    }
    jpeg_finish_decompress(&info);
    // Digits the reader left unread must be digits too, or the general
    // road would pair the digits differently.
    const bool tailValid = allDigits(source.next, size_t(source.end - source.next));
    jpeg_destroy_decompress(&info);
    return tailValid && !source.badDigit;
}

} // namespace

QImage HexPicture::DecodeGeneral(QByteArrayView hex)
{
    if (hex.isEmpty())
        return {};
    const QByteArray bytes = QByteArray::fromHex(hex.toByteArray());
    if (bytes.isEmpty())
        return {};
    return QImage::fromData(bytes);
}

QImage HexPicture::Decode(QByteArrayView hex)
{
    const auto length = size_t(hex.size());
    // A JPEG starts with the bytes FF D8.
    if (length % 2 == 0 && length >= 4 && digitValues[static_cast<unsigned char>(hex[0])] == 0xF
        && digitValues[static_cast<unsigned char>(hex[1])] == 0xF && digitValues[static_cast<unsigned char>(hex[2])] == 0xD
        && digitValues[static_cast<unsigned char>(hex[3])] == 0x8) {
        QImage image;
        if (readJpeg(hex.data(), length, &image))
            return image;
    }
    return DecodeGeneral(hex);
}
