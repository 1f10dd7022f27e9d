/*
 * Declares the fixed binary layout of the session record shared with the host shell, and the
 * helpers that reach it. TZuvoDllData is packed to byte alignment, and static asserts pin its size
 * and each field's offset, so a layout change fails to compile. GetZuvoData hands out the one
 * mapped record, readShort and writeShort convert its ShortString fields, and sessionFields lists
 * its fields by name with offset and kind.
 */
#pragma once
// Session record shared between the host shell and the suite's programs.
// The layout is a fixed binary interface: 23072 bytes, little-endian, packed
// except for the 3 padding bytes that align the first 32-bit field.
#include <QString>
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
// extern "C" keeps the name GetZuvoData unmangled so it can be looked up by name; default
// visibility keeps it exported even in a build with hidden symbols.
#define ZUVO_DLL_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define ZUVO_DLL_EXPORT extern "C"
#endif

// Length byte, then up to 255 bytes of single-byte text; bytes past the
// length are leftovers and never read.
struct ShortString {
    // The count of valid bytes in text, 0 to 255; writeShort sets it to the bytes it copied.
    std::uint8_t len;
    // Not NUL-terminated; readers must use len.
    char text[255];
};
// 1 + 255 bytes of byte-sized members leave no room for padding, so each field is exactly 256
// bytes.
static_assert(sizeof(ShortString) == 256);

#pragma pack(push, 1)
// Under pack(1) each field sits right after the previous one; only the explicit _pad0 adds space.
struct TZuvoDllData {
    ShortString FtpHost;
    ShortString FtpDir;
    ShortString FtpUserID;
    ShortString FtpPassword;
    // This single byte puts DBHost_1st and the eleven strings after it at odd offsets, 1025
    // onward.
    std::uint8_t FtpConn;
    ShortString DBHost_1st;
    ShortString DBName_1st;
    ShortString DBLogin_1st;
    ShortString DBPassword_1st;
    ShortString DBHost_2nd;
    ShortString DBName_2nd;
    ShortString DBLogin_2nd;
    ShortString DBPassword_2nd;
    ShortString DBHost_3rd;
    ShortString DBName_3rd;
    ShortString DBLogin_3rd;
    ShortString DBPassword_3rd;
    // DBPassword_3rd ends at 3841 + 256 = 4097; three bytes move SvrConn to 4100, a multiple of 4.
    std::uint8_t _pad0[3];  // alignment padding
    // sessionOf copies this value into Session::svrConn.
    std::int32_t SvrConn;
    std::int32_t Main_Handle;
    std::int32_t Handle1;
    // Each handle and program pair takes 4 + 256 = 260 bytes, so Handle2 follows Handle1 at 4108 +
    // 260 = 4368.
    ShortString Program1;
    std::int32_t Handle2;
    ShortString Program2;
    std::int32_t Handle3;
    ShortString Program3;
    std::int32_t ProgramCount;
    ShortString Members_Log;
    ShortString Products_Log;
    ShortString Staff_Log;
    // sessionOf reads this and mpst_name as the session's staff code and name.
    ShortString mpst_code;
    ShortString mpst_name;
    ShortString mpst_level;
    ShortString mpst_access;
    ShortString j_code;
    ShortString c_code;
    ShortString org_code;
    ShortString encdec;
    std::int32_t menuclick;
    // sessionOf reads this as the session's promptFlag.
    ShortString prompt_ab;
    ShortString DBProtocol_1st;
    ShortString DBProtocol_2nd;
    ShortString DBProtocol_3rd;
    ShortString wms_code;
    ShortString wms_exIP;
    ShortString wms_inIP;
    ShortString etc_col1;
    ShortString etc_col2;
    ShortString etc_col3;
    // Slots 4 to 13 each take five strings, 1280 bytes, starting at 10272.
    ShortString DBHost_4rd;
    ShortString DBName_4rd;
    ShortString DBLogin_4rd;
    ShortString DBPassword_4rd;
    ShortString DBProtocol_4rd;
    ShortString DBHost_5rd;
    ShortString DBName_5rd;
    ShortString DBLogin_5rd;
    ShortString DBPassword_5rd;
    ShortString DBProtocol_5rd;
    ShortString DBHost_6rd;
    ShortString DBName_6rd;
    ShortString DBLogin_6rd;
    ShortString DBPassword_6rd;
    ShortString DBProtocol_6rd;
    ShortString DBHost_7rd;
    ShortString DBName_7rd;
    ShortString DBLogin_7rd;
    ShortString DBPassword_7rd;
    ShortString DBProtocol_7rd;
    ShortString DBHost_8rd;
    ShortString DBName_8rd;
    ShortString DBLogin_8rd;
    ShortString DBPassword_8rd;
    ShortString DBProtocol_8rd;
    ShortString DBHost_9rd;
    ShortString DBName_9rd;
    ShortString DBLogin_9rd;
    ShortString DBPassword_9rd;
    ShortString DBProtocol_9rd;
    ShortString DBHost_10rd;
    ShortString DBName_10rd;
    ShortString DBLogin_10rd;
    ShortString DBPassword_10rd;
    ShortString DBProtocol_10rd;
    ShortString DBHost_11rd;
    ShortString DBName_11rd;
    ShortString DBLogin_11rd;
    ShortString DBPassword_11rd;
    ShortString DBProtocol_11rd;
    ShortString DBHost_12rd;
    ShortString DBName_12rd;
    ShortString DBLogin_12rd;
    ShortString DBPassword_12rd;
    ShortString DBProtocol_12rd;
    ShortString DBHost_13rd;
    ShortString DBName_13rd;
    ShortString DBLogin_13rd;
    ShortString DBPassword_13rd;
    ShortString DBProtocol_13rd;
};
#pragma pack(pop)
using PZuvoDllData = TZuvoDllData*;

// Ten slots of 1280 bytes from 10272 end at 23072, so the record has no tail padding.
static_assert(sizeof(TZuvoDllData) == 23072);
static_assert(offsetof(TZuvoDllData, FtpHost) == 0);
static_assert(offsetof(TZuvoDllData, FtpDir) == 256);
static_assert(offsetof(TZuvoDllData, FtpUserID) == 512);
static_assert(offsetof(TZuvoDllData, FtpPassword) == 768);
static_assert(offsetof(TZuvoDllData, FtpConn) == 1024);
// 1024 + 1 for FtpConn.
static_assert(offsetof(TZuvoDllData, DBHost_1st) == 1025);
static_assert(offsetof(TZuvoDllData, DBName_1st) == 1281);
static_assert(offsetof(TZuvoDllData, DBLogin_1st) == 1537);
static_assert(offsetof(TZuvoDllData, DBPassword_1st) == 1793);
static_assert(offsetof(TZuvoDllData, DBHost_2nd) == 2049);
static_assert(offsetof(TZuvoDllData, DBName_2nd) == 2305);
static_assert(offsetof(TZuvoDllData, DBLogin_2nd) == 2561);
static_assert(offsetof(TZuvoDllData, DBPassword_2nd) == 2817);
static_assert(offsetof(TZuvoDllData, DBHost_3rd) == 3073);
static_assert(offsetof(TZuvoDllData, DBName_3rd) == 3329);
static_assert(offsetof(TZuvoDllData, DBLogin_3rd) == 3585);
static_assert(offsetof(TZuvoDllData, DBPassword_3rd) == 3841);
// 4097 plus the three padding bytes.
static_assert(offsetof(TZuvoDllData, SvrConn) == 4100);
static_assert(offsetof(TZuvoDllData, Main_Handle) == 4104);
static_assert(offsetof(TZuvoDllData, Handle1) == 4108);
static_assert(offsetof(TZuvoDllData, Program1) == 4112);
static_assert(offsetof(TZuvoDllData, Handle2) == 4368);
static_assert(offsetof(TZuvoDllData, Program2) == 4372);
static_assert(offsetof(TZuvoDllData, Handle3) == 4628);
static_assert(offsetof(TZuvoDllData, Program3) == 4632);
static_assert(offsetof(TZuvoDllData, ProgramCount) == 4888);
static_assert(offsetof(TZuvoDllData, Members_Log) == 4892);
static_assert(offsetof(TZuvoDllData, Products_Log) == 5148);
static_assert(offsetof(TZuvoDllData, Staff_Log) == 5404);
static_assert(offsetof(TZuvoDllData, mpst_code) == 5660);
static_assert(offsetof(TZuvoDllData, mpst_name) == 5916);
static_assert(offsetof(TZuvoDllData, mpst_level) == 6172);
static_assert(offsetof(TZuvoDllData, mpst_access) == 6428);
static_assert(offsetof(TZuvoDllData, j_code) == 6684);
static_assert(offsetof(TZuvoDllData, c_code) == 6940);
static_assert(offsetof(TZuvoDllData, org_code) == 7196);
static_assert(offsetof(TZuvoDllData, encdec) == 7452);
static_assert(offsetof(TZuvoDllData, menuclick) == 7708);
static_assert(offsetof(TZuvoDllData, prompt_ab) == 7712);
static_assert(offsetof(TZuvoDllData, DBProtocol_1st) == 7968);
static_assert(offsetof(TZuvoDllData, DBProtocol_2nd) == 8224);
static_assert(offsetof(TZuvoDllData, DBProtocol_3rd) == 8480);
static_assert(offsetof(TZuvoDllData, wms_code) == 8736);
static_assert(offsetof(TZuvoDllData, wms_exIP) == 8992);
static_assert(offsetof(TZuvoDllData, wms_inIP) == 9248);
static_assert(offsetof(TZuvoDllData, etc_col1) == 9504);
static_assert(offsetof(TZuvoDllData, etc_col2) == 9760);
static_assert(offsetof(TZuvoDllData, etc_col3) == 10016);
static_assert(offsetof(TZuvoDllData, DBHost_4rd) == 10272);
static_assert(offsetof(TZuvoDllData, DBName_4rd) == 10528);
static_assert(offsetof(TZuvoDllData, DBLogin_4rd) == 10784);
static_assert(offsetof(TZuvoDllData, DBPassword_4rd) == 11040);
static_assert(offsetof(TZuvoDllData, DBProtocol_4rd) == 11296);
static_assert(offsetof(TZuvoDllData, DBHost_5rd) == 11552);
static_assert(offsetof(TZuvoDllData, DBName_5rd) == 11808);
static_assert(offsetof(TZuvoDllData, DBLogin_5rd) == 12064);
static_assert(offsetof(TZuvoDllData, DBPassword_5rd) == 12320);
static_assert(offsetof(TZuvoDllData, DBProtocol_5rd) == 12576);
static_assert(offsetof(TZuvoDllData, DBHost_6rd) == 12832);
static_assert(offsetof(TZuvoDllData, DBName_6rd) == 13088);
static_assert(offsetof(TZuvoDllData, DBLogin_6rd) == 13344);
static_assert(offsetof(TZuvoDllData, DBPassword_6rd) == 13600);
static_assert(offsetof(TZuvoDllData, DBProtocol_6rd) == 13856);
static_assert(offsetof(TZuvoDllData, DBHost_7rd) == 14112);
static_assert(offsetof(TZuvoDllData, DBName_7rd) == 14368);
static_assert(offsetof(TZuvoDllData, DBLogin_7rd) == 14624);
static_assert(offsetof(TZuvoDllData, DBPassword_7rd) == 14880);
static_assert(offsetof(TZuvoDllData, DBProtocol_7rd) == 15136);
static_assert(offsetof(TZuvoDllData, DBHost_8rd) == 15392);
static_assert(offsetof(TZuvoDllData, DBName_8rd) == 15648);
static_assert(offsetof(TZuvoDllData, DBLogin_8rd) == 15904);
static_assert(offsetof(TZuvoDllData, DBPassword_8rd) == 16160);
static_assert(offsetof(TZuvoDllData, DBProtocol_8rd) == 16416);
static_assert(offsetof(TZuvoDllData, DBHost_9rd) == 16672);
static_assert(offsetof(TZuvoDllData, DBName_9rd) == 16928);
static_assert(offsetof(TZuvoDllData, DBLogin_9rd) == 17184);
static_assert(offsetof(TZuvoDllData, DBPassword_9rd) == 17440);
static_assert(offsetof(TZuvoDllData, DBProtocol_9rd) == 17696);
static_assert(offsetof(TZuvoDllData, DBHost_10rd) == 17952);
static_assert(offsetof(TZuvoDllData, DBName_10rd) == 18208);
static_assert(offsetof(TZuvoDllData, DBLogin_10rd) == 18464);
static_assert(offsetof(TZuvoDllData, DBPassword_10rd) == 18720);
static_assert(offsetof(TZuvoDllData, DBProtocol_10rd) == 18976);
static_assert(offsetof(TZuvoDllData, DBHost_11rd) == 19232);
static_assert(offsetof(TZuvoDllData, DBName_11rd) == 19488);
static_assert(offsetof(TZuvoDllData, DBLogin_11rd) == 19744);
static_assert(offsetof(TZuvoDllData, DBPassword_11rd) == 20000);
static_assert(offsetof(TZuvoDllData, DBProtocol_11rd) == 20256);
static_assert(offsetof(TZuvoDllData, DBHost_12rd) == 20512);
static_assert(offsetof(TZuvoDllData, DBName_12rd) == 20768);
static_assert(offsetof(TZuvoDllData, DBLogin_12rd) == 21024);
static_assert(offsetof(TZuvoDllData, DBPassword_12rd) == 21280);
static_assert(offsetof(TZuvoDllData, DBProtocol_12rd) == 21536);
static_assert(offsetof(TZuvoDllData, DBHost_13rd) == 21792);
static_assert(offsetof(TZuvoDllData, DBName_13rd) == 22048);
static_assert(offsetof(TZuvoDllData, DBLogin_13rd) == 22304);
static_assert(offsetof(TZuvoDllData, DBPassword_13rd) == 22560);
static_assert(offsetof(TZuvoDllData, DBProtocol_13rd) == 22816);

// Hands out the live session record of this process. The record is the
// shared-memory file named by ZUVO_SESSION, mapped shared so the host shell
// sees the program's writes. A missing or short file ends the process with a
// message on standard error and exit status 3.
ZUVO_DLL_EXPORT void GetZuvoData(PZuvoDllData* data);

namespace zuvo {
// Text of a short string in the system's single-byte code page (the locale's
// 8-bit encoding; UTF-8 machines read it as UTF-8).
QString readShort(const ShortString& s);
// Stores text, cut to the 255 bytes the field holds; returns false when cut.
bool writeShort(ShortString& s, const QString& text);
// The number of bytes mapRecord maps and the least file size it accepts.
constexpr std::size_t kSessionRecordSize = sizeof(TZuvoDllData);
}  // namespace zuvo

#include <vector>
namespace zuvo {
// Describes one record field so it can be reached by name instead of by member.
struct SessionField {
    // Short names a ShortString, Int a 32-bit integer and Byte a single byte at the offset.
    enum Kind { Short, Int, Byte };
    // The member's name as spelled in the struct, made by stringizing in sessionFields.
    const char* name;
    // The byte offset from the record's start, taken with offsetof, so it matches the packed
    // layout.
    std::size_t offset;
    Kind kind;
};
// Every field of the record, in layout order (the host shell sets them by name).
const std::vector<SessionField>& sessionFields();
}  // namespace zuvo
