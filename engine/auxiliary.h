// Small helpers of the engine: a growable buffer of fixed-size items, a
// holder of one memory block and a tokenizer for text files.
#pragma once

#include <cstdio>

// Items of one size appended to a byte buffer that grows in steps of growBy.
class CArray {
public:
    int growBy;
    char* data;
    int itemCount;
    int capacity;   // bytes allocated
    int usedBytes;

    CArray();
    ~CArray();
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;

    // Appends size bytes of item; nothing for size below 1.
    void fPutItemInArray(const void* item, int size);
    // Copies item index (of size bytes) into out; nothing for size below 1
    // or an item that lies beyond the bytes in use.
    void fGetItemInArray(int index, void* out, int size) const;
    int fGetArraySize() const { return itemCount; }
};

class CMemoryManager {
public:
    unsigned char* block;
    int unused0, unused1, unused2;
    bool ownsBlock;  // the destructor frees block

    CMemoryManager();
    ~CMemoryManager();
    CMemoryManager(const CMemoryManager&) = delete;
    CMemoryManager& operator=(const CMemoryManager&) = delete;

    void mRequestMemory(int size);  // does nothing
};

// Token characters: letters, digits and - . / % _ [ ].
// Numeric characters: digits and + - . E e.
class CTokenReader {
public:
    bool mIsAChar(char c) const;  // lowercase letter or digit
    bool mIsValidCharacter(char c) const;
    bool mIsNumericCharacter(char c) const;
    // Every character numeric; the empty text counts as a number.
    bool mIsANumber(const char* text) const;
    // Drops characters up to and including the next line feed, or to the end.
    void mGetRestOfLine(FILE* file) const;
    // Skips non-token characters, then reads the run of token characters
    // into token (at most tokenSize - 1 of them kept, the rest dropped) and
    // ends it with a NUL. The character that ended the run is pushed back
    // and returned; the end of the file, or a byte 0xFF, returns -1.
    int mGetNextToken(FILE* file, char* token, int tokenSize) const;
};
