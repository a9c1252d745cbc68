// The save directory's icon description ("icon.sys"), written field by field in
// the card format's little-endian layout.
#include <cstring>

#include "install/install.h"

static void putLe16(unsigned char* at, uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

static void putLe32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

static void putFloatLe(unsigned char* at, float value) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof value);
    memcpy(&bits, &value, sizeof bits);  // IEEE-754 single precision
    putLe32(at, bits);
}

static void putVector(unsigned char* at, float x, float y, float z, float w) {
    putFloatLe(at, x);
    putFloatLe(at + 4, y);
    putFloatLe(at + 8, z);
    putFloatLe(at + 12, w);
}

int toFullWidthSjis(unsigned char* destination, const char* text) {
    int length = 0;
    for (; text[length]; ++length) {
        unsigned char c = static_cast<unsigned char>(text[length]);
        // Row 0x82 holds the full-width digits, capitals and small letters; the
        // small letters sit one place further on than the ASCII order gives.
        destination[2 * length] = 0x82;
        destination[2 * length + 1] = static_cast<unsigned char>(c < 0x61 ? c + 0x1F : c + 0x20);
    }
    destination[2 * length] = 0;
    destination[2 * length + 1] = 0;
    return length;
}

void buildIconSys(unsigned char* record) {
    memset(record, 0, kIconSysSize);
    memcpy(record, "PS2D", 4);
    putLe16(record + 6, 16);   // byte offset of the title's second line
    putLe32(record + 12, 96);  // background transparency
    // Background colours of the four corners: red, green, blue, 0.
    const uint32_t corners[4][3] = {{68, 23, 116}, {255, 255, 255}, {255, 255, 255}, {68, 23, 116}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) putLe32(record + 16 + 16 * i + 4 * k, corners[i][k]);
    // Directions of the three lights, their colours, and the ambient light.
    putVector(record + 80, 0.5f, 0.5f, 0.5f, 0.0f);
    putVector(record + 96, 0.0f, -0.4f, -0.1f, 0.0f);
    putVector(record + 112, -0.5f, -0.5f, 0.5f, 0.0f);
    putVector(record + 128, 0.3f, 0.3f, 0.3f, 0.0f);
    putVector(record + 144, 0.4f, 0.4f, 0.4f, 0.0f);
    putVector(record + 160, 0.5f, 0.5f, 0.5f, 0.0f);
    putVector(record + 176, 0.5f, 0.5f, 0.5f, 0.0f);
    toFullWidthSjis(record + 192, "Gantrova\nDirectory");  // 38 of the title's 68 bytes
    // Icon files for the list view, copying and deleting.
    const int iconNameOffsets[3] = {260, 324, 388};
    for (int offset : iconNameOffsets) memcpy(record + offset, "gantrova.icn", 12);
}
