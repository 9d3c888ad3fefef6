#pragma once

#include <QMetaType>

// How exported values are encoded. Each representation is 0 for the short
// form (INT16, single-precision float, Unix seconds in INT32) and any other
// value for the long one (INT32, double, Unix milliseconds in INT64).
struct VarsRepresentation
{
    int intRepresentation = 0;
    int floatRepresentation = 0;
    int timeRepresentation = 1;
    bool forwardByteOrder = true; // all bytes of a value reversed
    bool forwardWordOrder = true; // most significant 16-bit word first
};

Q_DECLARE_METATYPE(VarsRepresentation)

// Display texts of the representations, indexed by the representation
// value (0 or 1). Translate them in the context "QObject" where shown.
extern const char *const MIR_Names[2];
extern const char *const MFR_Names[2];
extern const char *const MTR_Names[2];

// In-place byte and word orders of a 2-, 4- or 8-byte value. The big-endian
// ones reverse its bytes; the little-endian ones leave it as it is, this
// processor being little-endian; the word inversions reverse the order of
// its 16-bit words.
void to_big_endian_16(void *value);
void to_big_endian_32(void *value);
void to_big_endian_64(void *value);
void to_little_endian_16(void *value);
void to_little_endian_32(void *value);
void to_little_endian_64(void *value);
void to_invert_modbas_words_32(void *value);
void to_invert_modbas_words_64(void *value);
