/*
 * Tests the engine's helpers. CArray is a byte array that grows in 1000-byte steps and counts the
 * items put into it. CMemoryManager holds one block and frees it only when it owns it.
 * CTokenReader sorts characters into classes and reads tokens from a stdio file, returning the
 * character that ended each token and leaving that character in the stream.
 */
#include "engine/auxiliary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(EngineArray, GrowsByStepAndKeepsItems)
{
    CArray a;
    EXPECT_EQ(a.capacity, 1000);
    EXPECT_EQ(a.growBy, 1000);
    for (int i = 0; i < 300; i++)
        a.fPutItemInArray(&i, 4);
    EXPECT_EQ(a.fGetArraySize(), 300);
    // 300 four-byte items take 1200 bytes, past the first 1000, so one step gives 2000.
    EXPECT_EQ(a.capacity, 2000);  // grown once
    EXPECT_EQ(a.usedBytes, 1200);
    int last = -1, first = -1;
    a.fGetItemInArray(299, &last, 4);
    a.fGetItemInArray(0, &first, 4);
    EXPECT_EQ(last, 299);
    EXPECT_EQ(first, 0);
}

TEST(EngineArray, LargeItemGrowsByAsManyStepsAsNeeded)
{
    CArray a;
    char big[2500];
    std::memset(big, 'x', sizeof big);
    a.fPutItemInArray("ab", 2);
    a.fPutItemInArray(big, sizeof big);
    // 2502 bytes need three steps of 1000, so one put grows the array by two steps at once.
    EXPECT_EQ(a.capacity, 3000);
    EXPECT_EQ(a.usedBytes, 2502);
    EXPECT_EQ(a.fGetArraySize(), 2);
    EXPECT_EQ(std::memcmp(a.data, "ab", 2), 0);
    EXPECT_EQ(a.data[2501], 'x');
}

// Reads outside the bytes in use, and sizes below 1, leave the output alone.
TEST(EngineArray, OutOfRangeReadsCopyNothing)
{
    CArray a;
    int v = 5;
    a.fPutItemInArray(&v, 4);
    a.fPutItemInArray(&v, 0);
    a.fPutItemInArray(&v, -3);
    // Puts of size 0 or below are not counted.
    EXPECT_EQ(a.fGetArraySize(), 1);
    struct Case {
        int index, size;
    };
    // The cases read one past the only item, at a negative index, with a size of zero or below,
    // with 8 bytes where only 4 are in use, and at indexes far past the end, up to the largest
    // int.
    const Case cases[] = {{1, 4}, {-1, 4}, {0, 0}, {0, -4}, {0, 8}, {1000000, 4}, {0x7fffffff, 4}};
    for (const Case& c : cases) {
        int out[2] = {-7, -7};
        a.fGetItemInArray(c.index, out, c.size);
        EXPECT_EQ(out[0], -7) << c.index << " " << c.size;
    }
}

TEST(EngineMemory, HoldsAndFreesOneBlock)
{
    CMemoryManager empty;
    EXPECT_EQ(empty.block, nullptr);
    EXPECT_TRUE(empty.ownsBlock);
    // On a fresh manager this request leaves the block null.
    empty.mRequestMemory(100);
    EXPECT_EQ(empty.block, nullptr);

    {
        CMemoryManager owner;
        owner.block = new unsigned char[64];  // freed by the destructor
    }
    unsigned char borrowed[8];
    {
        CMemoryManager viewer;
        // The block is a stack buffer marked as not owned; the destructor at the closing brace
        // must leave it alone.
        viewer.block = borrowed;
        viewer.ownsBlock = false;
    }
}

TEST(EngineTokens, CharacterClasses)
{
    CTokenReader r;
    struct Case {
        char c;
        bool isChar, valid, numeric;
    };
    // Lower-case letters and digits are chars. Upper case, '/', '%', '_' and brackets are valid
    // but not chars. '+' is numeric but not valid, and comma, space, NUL and bytes above 127 are
    // none of the three.
    const Case cases[] = {
        {'a', true, true, false},  {'z', true, true, false},  {'Q', false, true, false},
        {'7', true, true, true},   {'-', false, true, true},  {'.', false, true, true},
        {'/', false, true, false}, {'%', false, true, false}, {'_', false, true, false},
        {'[', false, true, false}, {']', false, true, false}, {'+', false, false, true},
        {'E', false, true, true},  {'e', true, true, true},   {',', false, false, false},
        {' ', false, false, false}, {'\0', false, false, false},
        {static_cast<char>(0xE9), false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.mIsAChar(c.c), c.isChar) << int(c.c);
        EXPECT_EQ(r.mIsValidCharacter(c.c), c.valid) << int(c.c);
        EXPECT_EQ(r.mIsNumericCharacter(c.c), c.numeric) << int(c.c);
    }
}

TEST(EngineTokens, IsANumber)
{
    CTokenReader r;
    EXPECT_TRUE(r.mIsANumber("1.5e-3"));
    // An empty string counts as a number, and '+' passes here although it is not a valid
    // character.
    EXPECT_TRUE(r.mIsANumber(""));
    EXPECT_TRUE(r.mIsANumber("+12E4"));
    EXPECT_FALSE(r.mIsANumber("12a"));
    EXPECT_FALSE(r.mIsANumber("1 2"));
}

class TokenFile : public testing::Test {
protected:
    FILE* file = nullptr;
    void open(const std::string& text)
    {
        file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        // Rewinding makes each read start at the beginning of the text.
        std::rewind(file);
    }
    void TearDown() override
    {
        if (file)
            std::fclose(file);
    }
};

TEST_F(TokenFile, TokensAndTheCharacterThatEndsThem)
{
    open("  abc-1.2,x");
    CTokenReader r;
    char token[32];
    // Leading spaces are skipped. The ending ',' is returned and still read by fgetc next, so it
    // stays in the stream.
    EXPECT_EQ(r.mGetNextToken(file, token, sizeof token), ',');
    EXPECT_STREQ(token, "abc-1.2");
    int next = std::fgetc(file);
    EXPECT_EQ(next, ',');
    std::ungetc(next, file);
    EXPECT_EQ(r.mGetNextToken(file, token, sizeof token), -1);
    EXPECT_STREQ(token, "x");
    // Once the file is used up, the call gives an empty token and -1.
    EXPECT_EQ(r.mGetNextToken(file, token, sizeof token), -1);
    EXPECT_STREQ(token, "");
}

TEST_F(TokenFile, LongTokenIsCutToTheBuffer)
{
    open("abcdefghij k");
    CTokenReader r;
    char token[5];
    std::memset(token, '#', sizeof token);
    EXPECT_EQ(r.mGetNextToken(file, token, sizeof token), ' ');
    // A buffer of 5 keeps four characters and the NUL. The rest of the token is dropped, since the
    // next call gets "k".
    EXPECT_STREQ(token, "abcd");
    EXPECT_EQ(r.mGetNextToken(file, token, sizeof token), -1);
    EXPECT_STREQ(token, "k");
}

TEST_F(TokenFile, ByteFFEndsLikeEndOfFile)
{
    open("ab\xff" "cd");
    CTokenReader r;
    char token[8];
    // A 0xFF byte ends the token and gives -1, as the end of the file does.
    EXPECT_EQ(r.mGetNextToken(file, token, sizeof token), -1);
    EXPECT_STREQ(token, "ab");
}

TEST_F(TokenFile, RestOfLine)
{
    open("skip this\nkeep\nlast");
    CTokenReader r;
    char token[16];
    r.mGetRestOfLine(file);
    EXPECT_EQ(r.mGetNextToken(file, token, sizeof token), '\n');
    EXPECT_STREQ(token, "keep");
    // The '\n' that ended "keep" is still in the stream, so this call drops only that one
    // character.
    r.mGetRestOfLine(file);  // drops just the line feed
    r.mGetRestOfLine(file);  // no line feed: stops at the end
    EXPECT_EQ(std::fgetc(file), EOF);
}

}  // namespace
