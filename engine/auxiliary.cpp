/*
 * Implements the engine helpers. CArray appends items of one size to a byte buffer that it regrows
 * in whole steps, and copies them out by index. CMemoryManager frees its block only when it owns
 * it. CTokenReader sorts characters and splits a text file into runs of token characters. An
 * item's place is its index times the size given, so all puts and gets on one array must use the
 * same size.
 */
#include "engine/auxiliary.h"

#include <cstring>

namespace {
constexpr int kArrayStep = 1000;
// The byte 0xFF is read as a signed char and so reads like the end of file.
constexpr int kEndByte = 0xFF;
}

CArray::CArray()
    : growBy(kArrayStep), data(new char[kArrayStep]), itemCount(0), capacity(kArrayStep),
      usedBytes(0)
{
}

CArray::~CArray()
{
    delete[] data;
}

void CArray::fPutItemInArray(const void* item, int size)
{
    if (size < 1 || !item)
        return;
    // Summed in 64 bits so that usedBytes + size cannot overflow int before the test. Example:
    // with capacity 1000, usedBytes 990 and size 30, 1020 bytes are needed, so grown reaches 2000
    // in one step.
    long long needed = static_cast<long long>(usedBytes) + size;
    if (needed > capacity) {
        long long grown = capacity;
        while (grown < needed)
            grown += growBy;
        char* bigger = new char[static_cast<size_t>(grown)];
        std::memcpy(bigger, data, static_cast<size_t>(usedBytes));
        delete[] data;
        data = bigger;
        capacity = static_cast<int>(grown);
    }
    std::memcpy(data + usedBytes, item, static_cast<size_t>(size));
    usedBytes += size;
    itemCount += 1;
}

void CArray::fGetItemInArray(int index, void* out, int size) const
{
    if (size < 1 || index < 0 || !out)
        return;
    // Index 3 of 12-byte items starts at byte 36, so usedBytes must be at least 48.
    long long start = static_cast<long long>(index) * size;
    if (start + size > usedBytes)
        return;  // not an item of this array: reading it would leave the buffer
    std::memcpy(out, data + start, static_cast<size_t>(size));
}

CMemoryManager::CMemoryManager()
    : block(nullptr), unused0(0), unused1(0), unused2(0), ownsBlock(true)
{
}

CMemoryManager::~CMemoryManager()
{
    if (block && ownsBlock)
        delete[] block;
}

void CMemoryManager::mRequestMemory(int /*size*/) {}

bool CTokenReader::mIsAChar(char c) const
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool CTokenReader::mIsValidCharacter(char c) const
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // The NUL test keeps strchr from matching the set string's own terminator.
    return c != '\0' && std::strchr("-./%_[]", c) != nullptr;
}

bool CTokenReader::mIsNumericCharacter(char c) const
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' ||
           c == 'e';
}

bool CTokenReader::mIsANumber(const char* text) const
{
    if (!text)
        return true;
    for (; *text; text++)
        if (!mIsNumericCharacter(*text))
            return false;
    return true;
}

void CTokenReader::mGetRestOfLine(FILE* file) const
{
    int c;
    do {
        c = std::fgetc(file);
    } while (c != EOF && c != '\n');
}

int CTokenReader::mGetNextToken(FILE* file, char* token, int tokenSize) const
{
    int length = 0;
    int c = std::fgetc(file);
    while (c != EOF && c != kEndByte && !mIsValidCharacter(static_cast<char>(c)))
        c = std::fgetc(file);
    while (c != EOF && c != kEndByte && mIsValidCharacter(static_cast<char>(c))) {
        // The caller's buffer bounds the token; the rest of the run is dropped.
        if (length < tokenSize - 1)
            token[length++] = static_cast<char>(c);
        c = std::fgetc(file);
    }
    // With a tokenSize of 0 nothing is written, not even the NUL.
    if (tokenSize > 0)
        token[length] = '\0';
    if (c == EOF || c == kEndByte)
        return -1;
    // Pushed back so that the next read, for example mGetRestOfLine, still sees the delimiter,
    // such as a line feed.
    std::ungetc(c, file);
    return c;
}
