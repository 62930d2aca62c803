// Program and bank files, preset dumps, channel labels and MIDI lists.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "WDL/IPlug/IPlugBase.h"
#include "tests/support/HostlessPlug.h"

namespace {
// The plug-in's unique ID, written into every program and bank header and checked on load.
constexpr int kUniqueID = 0x516C6D31;

// Four parameters of every kind, with or without state chunks.
class FilePlug : public HostlessPlug {
public:
  // chunks picks between the two forms the tests use: files that carry serialized state, or one
  // normalised float per parameter. nParams below 4 leaves the parameters uninitialised, which the
  // empty dump relies on.
  FilePlug(bool chunks, int nPresets, int nParams = 4)
      : HostlessPlug(nParams, "2-2", nPresets, "Effect", "Product", "Maker", 0x10203, kUniqueID, 0x5172766C, 0, false,
                     chunks, false, kAPIAU) {
    if (nParams < 4) return;
    GetParam(0)->InitDouble("gain", 0.0, -60.0, 12.0, 0.1);
    GetParam(1)->InitBool("on", false);
    GetParam(2)->InitEnum("mode", 0, 5);
    GetParam(3)->InitInt("count", 3, -5, 40);
  }
  void SetValues(double gain, bool on, int mode, int count) {
    GetParam(0)->Set(gain);
    GetParam(1)->Set(on ? 1.0 : 0.0);
    // Enum and int values are set as plain doubles, and the bool goes in as 0 or 1.
    GetParam(2)->Set(mode);
    GetParam(3)->Set(count);
  }
  std::vector<double> Values() const {
    std::vector<double> v;
    for (int i = 0; i < NParams(); ++i) v.push_back(GetParam(i)->Value());
    return v;
  }
  // Everything a load may change: state bytes, presets and the current index.
  std::string Fingerprint() {
    ByteChunk state;
    SerializeState(&state);
    std::string print(reinterpret_cast<const char*>(state.GetBytes()), static_cast<size_t>(state.Size()));
    ByteChunk presets;
    SerializePresets(&presets);
    print.append(reinterpret_cast<const char*>(presets.GetBytes()), static_cast<size_t>(presets.Size()));
    // The index follows a "#", so a changed current preset shows even when the bytes before it
    // match.
    return print + "#" + std::to_string(GetCurrentPresetIdx());
  }

  // Counts notifications so tests can see a load reported once, or not at all when it fails.
  void InformHostOfProgramChange() override { ++mProgramChanges; }
  bool SendMidiMsg(IMidiMsg* msg) override {
    mMidiSent.push_back(msg->mData1);
    return msg->mData1 != 0;  // note 0 stands for a message the host refuses
  }

  int mProgramChanges = 0;
  std::vector<int> mMidiSent;
};

// Reads four bytes most significant first, as the file headers store them: bytes 00 00 00 04 read
// 4.
int32_t BigEndianAt(const ByteChunk& c, int pos) {
  const uint8_t* p = c.GetBytes() + pos;
  return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

void SetBigEndianAt(ByteChunk* c, int pos, int32_t value) {
  uint8_t* p = c->GetBytes() + pos;
  // Byte i takes the bits from 24 - 8i upward, so byte 0 gets the top byte.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
}

std::string FourChars(const ByteChunk& c, int pos) { return std::string(reinterpret_cast<const char*>(c.GetBytes()) + pos, 4); }

// Copies only the first size bytes, which makes a file cut short at any offset.
void CutTo(const ByteChunk& from, int size, ByteChunk* to) {
  to->Clear();
  to->PutBytes(from.GetBytes(), size);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Files go under gtest's temporary directory, each with a shared prefix.
std::string TempPath(const char* name) { return ::testing::TempDir() + "qlm_files_" + name; }
}  // namespace

// ---- Round trips ----------------------------------------------------------------------

class ProgramRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(ProgramRoundTrip, ReturnsToTheSavedValuesAndNamesTheCurrentPreset) {
  FilePlug plug(GetParam(), 2);
  plug.MakeDefaultPreset("a preset named much longer than fits", 2);
  plug.SetValues(-12.5, true, 4, 17);
  ByteChunk file;
  plug.SaveProgramToChunk(&file);
  const std::vector<double> saved = plug.Values();

  plug.SetValues(3.0, false, 1, -2);
  ASSERT_TRUE(plug.LoadProgramFromChunk(file));
  const std::vector<double> loaded = plug.Values();
  // The parameter form stores each value as a normalised float, which is why the match allows
  // 1e-4.
  for (size_t i = 0; i < saved.size(); ++i) EXPECT_NEAR(loaded[i], saved[i], 1e-4) << "param " << i;
  // A successful load notifies the host exactly once.
  EXPECT_EQ(plug.mProgramChanges, 1);
  // The name field holds 27 characters; the current preset takes them.
  EXPECT_STREQ(plug.GetPresetName(0), "a preset named much longer ");
}

// Bool runs each round trip in chunk form (true) and in parameter form (false).
INSTANTIATE_TEST_SUITE_P(ChunkAndParameterForms, ProgramRoundTrip, ::testing::Bool());

TEST(ProgramFile, LoadsWithoutAnyPreset) {
  FilePlug plug(true, 0);
  plug.SetValues(6.0, true, 2, 9);
  ByteChunk file;
  plug.SaveProgramToChunk(&file);
  plug.SetValues(0.0, false, 0, 0);
  EXPECT_TRUE(plug.LoadProgramFromChunk(file));
  EXPECT_DOUBLE_EQ(plug.Values()[0], 6.0);
  EXPECT_EQ(plug.mProgramChanges, 1);
}

TEST(ProgramFile, ChunkFormLayout) {
  FilePlug plug(true, 1);
  plug.MakeDefaultPreset("thirty characters long name xy", 1);
  ByteChunk file;
  plug.SaveProgramToChunk(&file);
  ByteChunk state;
  plug.SerializeState(&state);
  const int embedded = 8 + state.Size();  // framework header, then the state

  // The layout starts with "CcnK" at 0 and the total size at 4, the kind "FPCh" at 8, format 1 at
  // 12, the ID at 16 and the version at 20 as decimal (0x10203 gives 10203). Then come 4
  // parameters at 24, and a 28-byte name at 28 holding 27 characters with a zero at 55. The chunk
  // size is at 56, and the framework header and state follow from 60.
  ASSERT_EQ(file.Size(), 60 + embedded);
  EXPECT_EQ(FourChars(file, 0), "CcnK");
  EXPECT_EQ(BigEndianAt(file, 4), embedded + 60);
  EXPECT_EQ(FourChars(file, 8), "FPCh");
  EXPECT_EQ(BigEndianAt(file, 12), 1);
  EXPECT_EQ(BigEndianAt(file, 16), kUniqueID);
  EXPECT_EQ(BigEndianAt(file, 20), 10203);
  EXPECT_EQ(BigEndianAt(file, 24), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetBytes()) + 28), "thirty characters long name");
  EXPECT_EQ(file.GetBytes()[55], 0);
  EXPECT_EQ(BigEndianAt(file, 56), embedded);
  EXPECT_EQ(FourChars(file, 60), "tffp");
  EXPECT_EQ(std::memcmp(file.GetBytes() + 68, state.GetBytes(), static_cast<size_t>(state.Size())), 0);
}

TEST(ProgramFile, ParameterFormStoresNormalisedBigEndianFloats) {
  FilePlug plug(false, 1);
  plug.SetValues(12.0, true, 0, -5);
  ByteChunk file;
  plug.SaveProgramToChunk(&file);
  // The file is 56 header bytes plus one float per parameter, and the size field at 4 stays 0.
  ASSERT_EQ(file.Size(), 56 + 4 * 4);
  EXPECT_EQ(FourChars(file, 8), "FxCk");
  EXPECT_EQ(BigEndianAt(file, 4), 0);
  const int32_t expected[] = {0x3F800000, 0x3F800000, 0, 0};  // 1.0f, 1.0f, 0.0f, 0.0f
  // Gain 12 is the top of -60..12 and count -5 the bottom of -5..40, so their normalised values
  // are 1 and 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(BigEndianAt(file, 56 + 4 * i), expected[i]) << "param " << i;
}

class BankRoundTrip : public ::testing::TestWithParam<bool> {};

TEST_P(BankRoundTrip, RestoresEveryPresetAndTheCurrentOne) {
  FilePlug source(GetParam(), 3);
  const char* names[] = {"soft", "loud", "mid"};
  for (int p = 0; p < 3; ++p) {
    source.SetValues(-10.0 * p, p == 1, p, 10 + p);
    if (GetParam()) {
      source.MakeDefaultPreset(names[p], 1);
    } else {
      // The parameter form reads a preset as one plain double per parameter.
      source.MakePreset(names[p], -10.0 * p, p == 1 ? 1 : 0, p, 10 + p);
    }
  }
  ASSERT_TRUE(source.RestorePreset(1));
  ByteChunk file;
  source.SaveBankToChunk(&file);
  EXPECT_EQ(FourChars(file, 8), GetParam() ? "FBCh" : "FxBk");
  // Offset 24 holds the preset count, and offset 28 the current preset, which the restore above
  // set to 1.
  EXPECT_EQ(BigEndianAt(file, 24), 3);
  EXPECT_EQ(BigEndianAt(file, 28), 1);

  FilePlug target(GetParam(), 3);
  ASSERT_TRUE(target.LoadBankFromChunk(file));
  for (int p = 0; p < 3; ++p) EXPECT_STREQ(target.GetPresetName(p), names[p]);
  // The parameter form takes the file's current program; the chunk form
  // keeps the plug-in's own current preset and restores that.
  const int current = GetParam() ? 0 : 1;
  EXPECT_EQ(target.GetCurrentPresetIdx(), current);
  EXPECT_NEAR(target.Values()[0], -10.0 * current, 1e-4);
  EXPECT_DOUBLE_EQ(target.Values()[1], current == 1 ? 1.0 : 0.0);
  // Preset 2 has gain -20 and count 12, whichever form loaded it.
  ASSERT_TRUE(target.RestorePreset(2));
  EXPECT_NEAR(target.Values()[0], -20.0, 1e-4);
  EXPECT_DOUBLE_EQ(target.Values()[3], 12.0);
  EXPECT_GE(target.mProgramChanges, 1);
}

INSTANTIATE_TEST_SUITE_P(ChunkAndParameterForms, BankRoundTrip, ::testing::Bool());

// A loaded bank's presets hold the state; saving it again must still write
// their values, not the state's header read as values.
TEST(ParamBank, SavedAgainAfterALoadKeepsTheValues) {
  FilePlug source(false, 2);
  source.MakePreset("low", -50.0, 0, 1, -3);
  source.MakePreset("high", 10.0, 1, 4, 30);
  ByteChunk first, second;
  source.SaveBankToChunk(&first);
  FilePlug middle(false, 2);
  ASSERT_TRUE(middle.LoadBankFromChunk(first));
  middle.SaveBankToChunk(&second);
  // The second save must equal the first, showing that the loaded presets gave back the values
  // they were saved with.
  EXPECT_TRUE(second.IsEqual(&first));
}

// Restoring a preset that holds no readable state fails and leaves the
// current index where it was, here past the list after pruning: the program
// still goes to its own preset.
TEST(ParamBank, ProgramReachesAPresetThatCannotBeRestored) {
  FilePlug source(false, 1);
  source.MakePreset("loud", 6.0, 1, 2, 20);
  ByteChunk file;
  source.SaveBankToChunk(&file);

  FilePlug target(false, 3);
  // An empty blob of size 0 gives preset 0 no readable state, so restoring it fails. Preset 2 does
  // restore and becomes current.
  target.MakePresetFromBlob("unreadable", "", 0);
  ASSERT_FALSE(target.RestorePreset(0));
  ASSERT_TRUE(target.RestorePreset(2));
  // Pruning leaves two presets, yet the current index stays at 2, past the end of the list.
  target.PruneUninitializedPresets();
  ASSERT_EQ(target.NPresets(), 2);
  ASSERT_EQ(target.GetCurrentPresetIdx(), 2);

  // The one-preset bank still loads, replaces preset 0 and restores cleanly.
  ASSERT_TRUE(target.LoadBankFromChunk(file));
  EXPECT_STREQ(target.GetPresetName(0), "loud");
  ASSERT_TRUE(target.RestorePreset(0));
  EXPECT_NEAR(target.Values()[0], 6.0, 1e-4);
  EXPECT_EQ(target.Values()[3], 20.0);
}

TEST(Files, SaveAndLoadThroughPaths) {
  FilePlug plug(true, 2);
  plug.SetValues(-3.0, true, 3, 8);
  WDL_String program(TempPath("program.fxp").c_str());
  WDL_String bank(TempPath("bank.fxb").c_str());
  // Both saves write real files, and the loads read them back.
  ASSERT_TRUE(plug.SaveProgramAsFXP(&program));
  ASSERT_TRUE(plug.SaveBankAsFXB(&bank));
  plug.SetValues(0.0, false, 0, 0);
  EXPECT_TRUE(plug.LoadProgramFromFXP(&program));
  EXPECT_DOUBLE_EQ(plug.Values()[0], -3.0);
  EXPECT_TRUE(plug.LoadBankFromFXB(&bank));

  WDL_String empty("");
  WDL_String missing(TempPath("no/such/file").c_str());
  // An empty path and a path through a directory that doesn't exist both fail, for saving and for
  // loading.
  EXPECT_FALSE(plug.SaveProgramAsFXP(&empty));
  EXPECT_FALSE(plug.SaveBankAsFXB(&empty));
  EXPECT_FALSE(plug.LoadProgramFromFXP(&empty));
  EXPECT_FALSE(plug.LoadProgramFromFXP(&missing));
  EXPECT_FALSE(plug.LoadBankFromFXB(&missing));
  EXPECT_FALSE(plug.SaveProgramAsFXP(&missing));
}

// ---- Damaged files ---------------------------------------------------------------------------

// A plug-in with presets and values unlike the file's, so any partial load shows.
class DamagedFile : public ::testing::Test {
protected:
  DamagedFile() {
    source.MakeDefaultPreset("file preset", 2);
    source.SetValues(-40.0, true, 5, 33);
    target.SetValues(1.0, false, 2, 4);
    target.MakeDefaultPreset("mine", 1);
  }
  // Compares the full fingerprint before and after a load that should fail, and checks that no
  // program change was reported, so any partial load shows.
  void ExpectRefusedUnchanged(const ByteChunk& file, bool bank, const std::string& what) {
    const std::string before = target.Fingerprint();
    EXPECT_FALSE(bank ? target.LoadBankFromChunk(file) : target.LoadProgramFromChunk(file)) << what;
    EXPECT_EQ(target.Fingerprint(), before) << what;
    EXPECT_EQ(target.mProgramChanges, 0) << what;
  }

  // Both plug-ins use chunk form and hold two presets each.
  FilePlug source{true, 2};
  FilePlug target{true, 2};
};

TEST_F(DamagedFile, ProgramCutAtEveryHeaderField) {
  for (bool chunks : {true, false}) {
    FilePlug from(chunks, 1), to(chunks, 1);
    from.SetValues(-40.0, true, 5, 33);
    ByteChunk file, cut;
    from.SaveProgramToChunk(&file);
    // The sizes sit on header field boundaries and one byte short of them, plus one byte short of
    // the whole file. The parameter form's file is only 56 + 16 = 72 bytes, and any size the file
    // doesn't reach is skipped.
    for (int size : {0, 3, 4, 8, 12, 16, 19, 20, 24, 28, 40, 55, 56, 59, 60, file.Size() - 1}) {
      if (size >= file.Size()) continue;
      CutTo(file, size, &cut);
      const std::string before = to.Fingerprint();
      EXPECT_FALSE(to.LoadProgramFromChunk(cut)) << "chunks " << chunks << " cut at " << size;
      EXPECT_EQ(to.Fingerprint(), before) << "chunks " << chunks << " cut at " << size;
    }
  }
}

TEST_F(DamagedFile, BankCutAtEveryHeaderField) {
  ByteChunk file, cut;
  source.SaveBankToChunk(&file);
  // 156 is the bank's chunk size field, and the framework header runs from 160 to 168, so the cuts
  // land before, inside and just after each.
  for (int size : {0, 16, 31, 32, 100, 155, 156, 159, 160, 167, 168, file.Size() - 1}) {
    CutTo(file, size, &cut);
    ExpectRefusedUnchanged(cut, true, "cut at " + std::to_string(size));
  }
}

TEST_F(DamagedFile, WrongFieldsAreRefused) {
  struct Case {
    const char* what;
    bool bank;
    int offset;
    int32_t value;
  };
  // Each case overwrites one big-endian field of a freshly saved file. The fields are the magic,
  // the kind, the format version and the unique ID, and the chunk size, which is set larger than
  // the file or negative.
  const Case cases[] = {
      {"program magic", false, 0, 0x43636E4C},
      {"program kind", false, 8, 0x46504368 + 1},
      {"program format version", false, 12, 2},
      {"program unique id", false, 16, kUniqueID + 1},
      {"program chunk size beyond the file", false, 56, 1 << 20},
      {"program chunk size negative", false, 56, -8},
      {"bank magic", true, 0, 0},
      {"bank kind", true, 8, 0x46784278},
      {"bank unique id", true, 16, 7},
      {"bank chunk size beyond the file", true, 156, 0x7FFFFFFF},
      {"bank chunk size negative", true, 156, -1},
  };
  for (const Case& c : cases) {
    ByteChunk file;
    if (c.bank) {
      source.SaveBankToChunk(&file);
    } else {
      source.SaveProgramToChunk(&file);
    }
    SetBigEndianAt(&file, c.offset, c.value);
    ExpectRefusedUnchanged(file, c.bank, c.what);
  }
}

TEST_F(DamagedFile, StateTheReaderRefusesIsRolledBack) {
  // Chunk sizes shrunk so the embedded state ends early: the sizes fit the
  // file, but the state reader runs out of bytes.
  ByteChunk program, bank;
  source.SaveProgramToChunk(&program);
  SetBigEndianAt(&program, 56, 8 + 4 + 8);
  ExpectRefusedUnchanged(program, false, "program state cut");
  source.SaveBankToChunk(&bank);
  SetBigEndianAt(&bank, 156, 8 + 20);
  ExpectRefusedUnchanged(bank, true, "bank presets cut");
}

TEST(DamagedParamFile, CountsClaimingMoreThanTheBytes) {
  FilePlug source(false, 2), target(false, 2);
  source.MakePreset("one", 1.0, 1, 2, 3);
  source.MakePreset("two", 2.0, 0, 3, 4);
  target.SetValues(5.0, true, 1, 1);
  ByteChunk bank;
  source.SaveBankToChunk(&bank);
  // The bank header is 156 bytes, followed by program 0's 56-byte header and its four 4-byte
  // values, so program 1 starts at 156 + 56 + 16 = 228.
  const int program1 = 156 + 56 + 16;
  struct Case {
    const char* what;
    int offset;
    int32_t value;
  };
  // The bank's program count is at 24. Each program has its parameter count at its own offset 24
  // and its values from its offset 56, so the value case hits program 1's second parameter.
  const Case cases[] = {
      {"program count beyond the bytes", 24, 3},
      {"huge program count", 24, 0x7FFFFFFF},
      {"negative program count", 24, -1},
      {"parameter count of a program", program1 + 24, 5},
      {"inner program magic", program1 + 8, 0x46504368},
      {"inner format version", program1 + 12, 2},
      {"a value that is not a number", program1 + 56 + 4, 0x7FC00000},
  };
  for (const Case& c : cases) {
    ByteChunk file;
    CutTo(bank, bank.Size(), &file);
    SetBigEndianAt(&file, c.offset, c.value);
    const std::string before = target.Fingerprint();
    EXPECT_FALSE(target.LoadBankFromChunk(file)) << c.what;
    // The fingerprint must stay unchanged even though program 0 would read cleanly. Nothing may be
    // applied until the whole bank has been checked.
    EXPECT_EQ(target.Fingerprint(), before) << c.what;
  }
  ByteChunk program;
  source.SaveProgramToChunk(&program);
  // Offset 56 + 8 is the third value of a program file.
  SetBigEndianAt(&program, 56 + 8, 0x7F800000);  // infinity
  const std::string before = target.Fingerprint();
  EXPECT_FALSE(target.LoadProgramFromChunk(program));
  EXPECT_EQ(target.Fingerprint(), before);
}

TEST(DamagedParamFile, NormalisedValuesOutsideTheUnitRangeStayInTheParameterRange) {
  FilePlug source(false, 1), target(false, 1);
  ByteChunk program, bank;
  source.SaveProgramToChunk(&program);
  source.SaveBankToChunk(&bank);
  const int32_t minusHalf = static_cast<int32_t>(0xBF000000u), two = 0x40000000;
  for (ByteChunk* file : {&program, &bank}) {
    // Values start at 56 in a program file, and at 156 + 56 in a bank, past the bank header and
    // the first program's header.
    const int values = file == &program ? 56 : 156 + 56;
    SetBigEndianAt(file, values, minusHalf);
    SetBigEndianAt(file, values + 12, two);
    ASSERT_TRUE(file == &program ? target.LoadProgramFromChunk(*file) : target.LoadBankFromChunk(*file));
    // Normalised -0.5 for gain and 2.0 for count must load as the ends of each range, -60 and 40.
    EXPECT_DOUBLE_EQ(target.Values()[0], -60.0);
    EXPECT_DOUBLE_EQ(target.Values()[3], 40.0);
  }
}

TEST(DamagedParamFile, ChunkProgramForAPlugInWithoutChunksIsRefused) {
  FilePlug withChunks(true, 1), withoutChunks(false, 1);
  ByteChunk program, bank;
  withChunks.SaveProgramToChunk(&program);
  withChunks.SaveBankToChunk(&bank);
  // A plug-in in parameter form refuses both chunk-form files.
  EXPECT_FALSE(withoutChunks.LoadProgramFromChunk(program));
  EXPECT_FALSE(withoutChunks.LoadBankFromChunk(bank));
}

// ---- Framework chunk header -------------------------------------------------------------

TEST(FrameworkHeader, ReadsVersionOnlyAtTheMagic) {
  ByteChunk header;
  IPlugBase::InitChunkWithIPlugVer(&header);
  // The header is "tffp" followed by the version, 8 bytes in all. Reading at the magic returns the
  // version and moves pos past both.
  ASSERT_EQ(header.Size(), 8);
  EXPECT_EQ(std::memcmp(header.GetBytes(), "tffp", 4), 0);
  int pos = 0;
  EXPECT_EQ(IPlugBase::GetIPlugVerFromChunk(&header, &pos), 0x10000);
  EXPECT_EQ(pos, 8);

  ByteChunk other;
  other.PutBytes("CcnK\0\0\0\0", 8);
  pos = 0;
  // Any other magic returns 0 and leaves pos alone, and so does a negative pos.
  EXPECT_EQ(IPlugBase::GetIPlugVerFromChunk(&other, &pos), 0);
  EXPECT_EQ(pos, 0);
  pos = -1;
  EXPECT_EQ(IPlugBase::GetIPlugVerFromChunk(&header, &pos), 0);
  EXPECT_EQ(pos, -1);

  ByteChunk magicOnly;
  magicOnly.PutBytes(header.GetBytes(), 6);
  pos = 0;
  // The magic followed by only two version bytes returns 0 and sets pos to -1.
  EXPECT_EQ(IPlugBase::GetIPlugVerFromChunk(&magicOnly, &pos), 0);
  EXPECT_EQ(pos, -1);
}

// ---- Dumps -------------------------------------------------------------------------------

TEST(Dumps, SourceCodeNamesEveryParameterWithItsValueText) {
  FilePlug plug(true, 1);
  plug.SetValues(-1.25, true, 3, -4);
  const char* enumNames[] = {"kGain", "kOn", "kMode", "kCount"};
  const std::string path = TempPath("preset.txt");
  plug.DumpPresetSrcCode(path.c_str(), enumNames);
  // Doubles print with six decimals, bools as true or false, and enum and int values as integers,
  // each after its enum name.
  EXPECT_EQ(ReadText(path),
            "  MakePresetFromNamedParams(\"name\", 4,\n    kGain, -1.250000,\n    kOn, true,\n"
            "    kMode, 3,\n    kCount, -4);\n");

  FilePlug empty(true, 1, 0);
  empty.DumpPresetSrcCode(path.c_str(), nullptr);
  // With no parameters, only the name and a count of 0 are written.
  EXPECT_EQ(ReadText(path), "  MakePresetFromNamedParams(\"name\", 0);\n");
}

TEST(Dumps, BlobsArePaddedBase64ThatMakesTheSamePresetAgain) {
  FilePlug plug(true, 4);
  // Sizes 1, 2 and 3 cover both paddings and none; 2000 bytes exceed what a
  // fixed-size text would hold.
  std::vector<unsigned char> big(2000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
  ByteChunk chunks[4];
  chunks[0].PutBytes("f", 1);
  chunks[1].PutBytes("fo", 2);
  chunks[2].PutBytes("foo", 3);
  chunks[3].PutBytes(big.data(), static_cast<int>(big.size()));
  const char* names[] = {"one", "two", "three", "big"};
  // Each chunk becomes a preset's state directly.
  for (int i = 0; i < 4; ++i) plug.MakePresetFromChunk(names[i], &chunks[i]);

  const std::string path = TempPath("bank.txt");
  plug.DumpBankBlob(path.c_str());
  std::istringstream lines(ReadText(path));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "MakePresetFromBlob(\"one\", \"Zg==\", 1);");
  std::getline(lines, line);
  EXPECT_EQ(line, "MakePresetFromBlob(\"two\", \"Zm8=\", 2);");
  std::getline(lines, line);
  EXPECT_EQ(line, "MakePresetFromBlob(\"three\", \"Zm9v\", 3);");
  std::getline(lines, line);
  const std::string prefix = "MakePresetFromBlob(\"big\", \"";
  ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0);
  // Takes the text between the opening quote and the next quote.
  const std::string blob = line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size());

  FilePlug again(true, 1);
  // Decoding the blob into a new plug-in must give the same serialized presets as making the
  // preset straight from the bytes.
  again.MakePresetFromBlob("big", blob.c_str(), 2000);
  ByteChunk bankAgain, expected;
  again.SerializePresets(&bankAgain);
  FilePlug reference(true, 1);
  reference.MakePresetFromChunk("big", &chunks[3]);
  reference.SerializePresets(&expected);
  EXPECT_TRUE(bankAgain.IsEqual(&expected));

  plug.DumpPresetBlob(path.c_str());  // the current preset, the first
  EXPECT_EQ(ReadText(path), "MakePresetFromBlob(\"name\", \"Zg==\", 1);\n");
}

TEST(Dumps, NothingWithoutAFileOrACurrentPreset) {
  FilePlug plug(true, 0);
  const std::string path = TempPath("none.txt");
  // Removes any earlier file so that the check below sees only what this call writes.
  std::remove(path.c_str());
  plug.DumpPresetBlob(path.c_str());
  EXPECT_EQ(std::fopen(path.c_str(), "r"), nullptr);
  // A path in a missing directory and a null path must both return without writing anything.
  plug.DumpPresetSrcCode(TempPath("no/such/dir").c_str(), nullptr);
  plug.DumpBankBlob(nullptr);
}

// ---- Labels and MIDI --------------------------------------------------------------------

TEST(Labels, ChannelLabelsIgnoreChannelsOutsideTheList) {
  FilePlug plug(true, 0);
  plug.SetInputLabel(1, "right in");
  plug.SetOutputLabel(0, "left out");
  // The plug-in is "2-2", so input 2 and output -1 fall outside the lists and their labels are
  // dropped.
  plug.SetInputLabel(2, "none");
  plug.SetOutputLabel(-1, "none");
  EXPECT_STREQ(plug.GetInChannel(1)->mLabel.Get(), "right in");
  EXPECT_STREQ(plug.GetOutChannel(0)->mLabel.Get(), "left out");
}

TEST(Midi, ListIsSentInOrderAndReportsAnyRefusal) {
  FilePlug plug(true, 0);
  WDL_TypedBuf<IMidiMsg> msgs;
  // Note 0 is the one FilePlug's SendMidiMsg refuses.
  for (uint8_t note : {60, 0, 64}) msgs.Add(IMidiMsg(0, 0x90, note, 100));
  // The refused middle message does not stop the list: all three are sent in order, and the result
  // is false.
  EXPECT_FALSE(plug.SendMidiMsgs(&msgs));
  EXPECT_EQ(plug.mMidiSent, (std::vector<int>{60, 0, 64}));
  // Keeping only note 60 leaves nothing to refuse, so the result is true.
  msgs.Resize(1);
  EXPECT_TRUE(plug.SendMidiMsgs(&msgs));
}
