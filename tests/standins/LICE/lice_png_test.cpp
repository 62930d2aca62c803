// PNG files: a picture survives a write and a read; damaged files of every
// kind read as null and leave the caller's bitmap alone.
#include <gtest/gtest.h>

#include <ostream>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "standins/LICE/lice.h"

namespace {

// Reads the whole file into memory in binary mode, so the bytes compared and damaged later are
// exactly the bytes on disk.
std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates on open, so a shortened damaged copy fully replaces whatever an earlier write left at
// the same path.
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores the value most significant byte first, the order PNG uses for its integers: 7 becomes 00
// 00 00 07. The caller must make sure that bytes at to at+3 already exist in the vector.
void putBigEndian(std::vector<unsigned char>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

class PngFile : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder and a 7x3 picture whose red and alpha change along x
  // and whose green changes along y. A round trip therefore checks channel order and alpha as well
  // as size: pixel (6,0) has red 180, green 0, blue 200 and alpha 255-120=135.
  void SetUp() override {
    char pattern[] = "/tmp/lice_png_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    picture = std::make_unique<LICE_MemBitmap>(7, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x)
        LICE_PutPixel(picture.get(), x, y, LICE_RGBA(x * 30, y * 80, 200, 255 - x * 20), 1.0f, 0);
    good = dir + "/good.png";
    ASSERT_TRUE(LICE_WritePNG(good.c_str(), picture.get()));
    goodBytes = readFile(good);
    // 33 bytes is the 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 data, 4 CRC), so
    // the damage cases that patch header bytes stay inside the vector.
    ASSERT_GT(goodBytes.size(), 33u);
  }
  // The shell removes the whole folder, including any damaged or extra files a test wrote there.
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  std::string dir, good;
  std::unique_ptr<LICE_MemBitmap> picture;
  std::vector<unsigned char> goodBytes;
};

TEST_F(PngFile, WriteThenLoadGivesTheSamePixels) {
  // With no target bitmap the loader returns a new bitmap, which is owned here through unique_ptr.
  std::unique_ptr<LICE_IBitmap> loaded(LICE_LoadPNG(good.c_str()));
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->getWidth(), 7);
  ASSERT_EQ(loaded->getHeight(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(LICE_GetPixel(loaded.get(), x, y), LICE_GetPixel(picture.get(), x, y));
}

TEST_F(PngFile, LoadIntoAGivenBitmapResizesIt) {
  LICE_SysBitmap target(1, 1);
  // When a bitmap is passed in, the same pointer comes back and the bitmap grows from 1x1 to the
  // file's 7x3.
  EXPECT_EQ(LICE_LoadPNG(good.c_str(), &target), &target);
  EXPECT_EQ(target.getWidth(), 7);
  EXPECT_EQ(LICE_GetPixel(&target, 6, 2), LICE_GetPixel(picture.get(), 6, 2));
}

TEST_F(PngFile, WriteWithoutAlphaIsOpaque) {
  const std::string path = dir + "/opaque.png";
  ASSERT_TRUE(LICE_WritePNG(path.c_str(), picture.get(), false));
  std::unique_ptr<LICE_IBitmap> loaded(LICE_LoadPNG(path.c_str()));
  ASSERT_NE(loaded, nullptr);
  // The source alpha at (6,0) is 135, so reading 255 shows that the alpha channel was dropped on
  // write and did not just pass through.
  EXPECT_EQ(LICE_GETA(LICE_GetPixel(loaded.get(), 6, 0)), 255u);
}

TEST_F(PngFile, WriteRefusesWhatCannotBeWritten) {
  // A default-built bitmap, a path inside a folder that does not exist and a null path must each
  // make the write return false.
  LICE_MemBitmap empty;
  EXPECT_FALSE(LICE_WritePNG((dir + "/empty.png").c_str(), &empty));
  EXPECT_FALSE(LICE_WritePNG((dir + "/no/such/folder.png").c_str(), picture.get()));
  EXPECT_FALSE(LICE_WritePNG(nullptr, picture.get()));
}

// Names one corruption, which is applied in place to a private copy of the good file. The name
// also becomes the test suffix.
struct Damage {
  const char* name;
  void (*apply)(std::vector<unsigned char>*);
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

// IHDR starts at byte 8: length (4), "IHDR" (4), width (4), height (4), ...,
// CRC over type and data at byte 29.
void setSize(std::vector<unsigned char>* b, uint32_t w, uint32_t h) {
  // Width sits at byte 16 and height at byte 20.
  putBigEndian(b, 16, w);
  putBigEndian(b, 20, h);
  // The CRC is recomputed over the 4 type bytes and 13 data bytes (offsets 12 to 28), so the
  // header's checksum is valid and only the reader's own size checks can reject the file.
  putBigEndian(b, 29, static_cast<uint32_t>(crc32(0, b->data() + 12, 17)));
}

class DamagedPng : public PngFile, public ::testing::WithParamInterface<Damage> {};

// Each damaged file is loaded twice: once alone, and once into a 2x2 bitmap filled with a marker
// colour. Failure must leave that bitmap's size and pixels as they were.
TEST_P(DamagedPng, ReadsAsNullAndKeepsTheCallersBitmap) {
  std::vector<unsigned char> bytes = goodBytes;
  GetParam().apply(&bytes);
  const std::string path = dir + "/damaged.png";
  writeFile(path, bytes);
  EXPECT_EQ(LICE_LoadPNG(path.c_str()), nullptr);
  LICE_MemBitmap kept(2, 2);
  LICE_Clear(&kept, 0xff445566u);
  EXPECT_EQ(LICE_LoadPNG(path.c_str(), &kept), nullptr);
  EXPECT_EQ(kept.getWidth(), 2);
  EXPECT_EQ(LICE_GetPixel(&kept, 1, 1), 0xff445566u);
}

// Flipping byte 17 changes the width without updating the CRC, unlike the setSize cases.
// "cut_in_data" drops the last 20 bytes, and "claims_more_rows_than_stored" keeps data for only 3
// rows.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedPng,
    ::testing::Values(
        Damage{"empty", [](std::vector<unsigned char>* b) { b->clear(); }},
        Damage{"signature_only", [](std::vector<unsigned char>* b) { b->resize(8); }},
        Damage{"cut_in_header", [](std::vector<unsigned char>* b) { b->resize(20); }},
        Damage{"cut_in_data", [](std::vector<unsigned char>* b) { b->resize(b->size() - 20); }},
        Damage{"bad_signature", [](std::vector<unsigned char>* b) { (*b)[1] = 'X'; }},
        Damage{"header_crc_wrong", [](std::vector<unsigned char>* b) { (*b)[17] ^= 0x40; }},
        Damage{"zero_width", [](std::vector<unsigned char>* b) { setSize(b, 0, 3); }},
        Damage{"wider_than_a_bitmap", [](std::vector<unsigned char>* b) { setSize(b, 40000, 3); }},
        Damage{"claims_a_billion_rows", [](std::vector<unsigned char>* b) { setSize(b, 7, 1000000000); }},
        Damage{"claims_more_rows_than_stored", [](std::vector<unsigned char>* b) { setSize(b, 7, 3000); }},
        Damage{"text_file", [](std::vector<unsigned char>* b) { *b = {'h', 'e', 'l', 'l', 'o'}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing file, an empty name, a null name and a folder each give null.
TEST(PngLoad, MissingOrUnnamedFileIsNull) {
  EXPECT_EQ(LICE_LoadPNG("/no/such/file.png"), nullptr);
  EXPECT_EQ(LICE_LoadPNG(""), nullptr);
  EXPECT_EQ(LICE_LoadPNG(nullptr), nullptr);
  EXPECT_EQ(LICE_LoadPNG("/tmp"), nullptr);  // a folder
}

}  // namespace
