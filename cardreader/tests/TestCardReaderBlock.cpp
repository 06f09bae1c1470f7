/*
 * Tests the block codec and the reader library's C entry points. They cover parsing of well-formed
 * and malformed hex request blocks, answers that keep the request's NAD and PCB, transport results
 * for bad arguments, and the cause and reader name reported when the PC/SC service cannot be
 * reached.
 */
#include "CardReaderBlock.h"
#include "QEL_CardReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using qel::TRequestBlock;

TEST(CardReaderBlock, ParsesWellFormedBlocks) {
    TRequestBlock block;
    ASSERT_TRUE(qel::ParseRequest("1240070"
                                  "0A40000023F00CC",
                                  block));
    EXPECT_EQ(block.Pcb, 0x40);
    // The length is given explicitly because the data holds NUL bytes, which would end a plain
    // literal early.
    EXPECT_EQ(block.Data, std::string("\x00\xA4\x00\x00\x02\x3F\x00", 7));
    ASSERT_TRUE(qel::ParseRequest("120001AAB9", block));
    EXPECT_EQ(block.Data, "\xAA");
}

TEST(CardReaderBlock, RefusesMalformedBlocks) {
    TRequestBlock block;
    // Adjacent literals join, so each entry split over two lines is a single input.
    for (const char* bad : {"", "12", "120001AA", "1200050084000008", // too short, no LRC
                            "120005008400000800",                     // wrong LRC
                            "120005008400000899",
                            "130005008400000888", // NAD must be 12
                            "12000600840000089B", // LEN larger than the data
                            "1200050084000008",
                            "120005008400000"
                            "9b", // lower case
                            "120000"
                            "12"}) // no data
        EXPECT_FALSE(qel::ParseRequest(bad, block)) << bad;
}

TEST(CardReaderBlock, AnswerKeepsNadAndPcbAndEndsWithLrc) {
    TRequestBlock request;
    ASSERT_TRUE(qel::ParseRequest("1200050084000008"
                                  "9B",
                                  request));
    EXPECT_EQ(qel::BuildAnswer(request, std::string("\x90\x00", 2)), "1200029000"
                                                                     "80");
    request.Pcb = 0x40;
    EXPECT_EQ(qel::BuildAnswer(request, qel::CodeBytes(5001)), "1240025001"
                                                               "01");
}

TEST(CardReaderBlock, TransportFailuresForBadArguments) {
    char response[QEL_K417_RESPONSE_SIZE] = {};
    EXPECT_EQ(QEL_K417_UsbOpt(nullptr, response), QEL_K417_BAD_ARGUMENT);
    // The block is refused before the open state is checked, so no open is needed, and the
    // function returns before writing, leaving the buffer zero-filled.
    EXPECT_EQ(QEL_K417_UsbOpt("120005008400000800", response), QEL_K417_BAD_BLOCK);
    EXPECT_EQ(response[0], '\0');
}

// pcsc-lite reads its socket name once per process; in this binary nothing has talked to PC/SC before.
TEST(CardReaderOpen, ToldWhyTheServiceCannotBeReached) {
    setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/brindle-pcscd.comm", 1);
    setenv("QEL_CARDREADER_READER", "K417 USB Reader", 1);
    // The configured name is read and kept before the context is established, so it is reported
    // even though this open fails.
    EXPECT_EQ(QEL_K417_Open(), 0);
    char name[64] = {};
    EXPECT_EQ(QEL_K417_OpenError(name, sizeof name), QEL_K417_OPEN_NO_SERVICE);
    EXPECT_STREQ(name, "K417 USB Reader");
    // Five bytes hold four characters and the terminator, so the name is cut to its first four;
    // the 'x' filler shows the terminator is written.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(QEL_K417_OpenError(small, sizeof small), QEL_K417_OPEN_NO_SERVICE);
    EXPECT_STREQ(small, "K417");
    EXPECT_EQ(QEL_K417_OpenError(nullptr, 0), QEL_K417_OPEN_NO_SERVICE);
    // Both variables are cleared so later tests in this process see neither.
    unsetenv("QEL_CARDREADER_READER");
    unsetenv("PCSCLITE_CSOCK_NAME");
}
