/*
 * Checks how CheckDSResult turns a result code into an exception: zero passes, and the other codes
 * tried raise an EDirectSoundError. Its text is a fixed prefix, the code in hexadecimal, a
 * carriage return and a sentence for the code. FailureText makes the call and hands back that
 * text, which the table test compares in full. The last test catches the same failure through its
 * base classes.
 */
#include <gtest/gtest.h>

#include <string>

#include "sound/direct_sound.h"

namespace dualtask::sound {
namespace {

// Also checks that the exception carries the code passed in, so each table row tests both code and
// text. Only EDirectSoundError is caught, so any other type escapes and fails the test. A code
// that raises nothing returns a text that matches no row.
std::string FailureText(HResult code) {
  try {
    CheckDSResult(code);
  } catch (const EDirectSoundError& e) {
    EXPECT_EQ(e.ErrorCode(), code);
    return e.what();
  }
  return "(no failure)";
}

TEST(CheckDSResult, ZeroPasses) {
  EXPECT_NO_THROW(CheckDSResult(DS_OK));
}

TEST(CheckDSResult, EveryCodeHasItsMessage) {
  // Pairs a code with its complete text, so the prefix, the hexadecimal digits and the carriage
  // return are all compared.
  struct Case {
    HResult code;
    const char* message;
  } cases[] = {
      {DSERR_UNSUPPORTED,
       "DirectSound call failed: 80004001\rThe function called is not supported at this time"},
      {DSERR_GENERIC,
       "DirectSound call failed: 80004005\rAn undetermined error occurred inside the DSound "
       "subsystem"},
      {DSERR_NOAGGREGATION,
       "DirectSound call failed: 80040110\rThis object does not support aggregation"},
      {DSERR_OUTOFMEMORY,
       "DirectSound call failed: 8007000E\rThe DSound subsystem couldn't allocate sufficient "
       "memory "
       "to complete the caller's request."},
      {DSERR_INVALIDPARAM,
       "DirectSound call failed: 80070057\rAn invalid parameter was passed to the returning "
       "function."},
      {DSERR_ALLOCATED,
       "DirectSound call failed: 8878000A\rThe call failed because resources (such as a priority "
       "level) were already being used by another caller."},
      {DSERR_CONTROLUNAVAIL,
       "DirectSound call failed: 8878001E\rThe control (vol,pan,etc.) requested by the caller is "
       "not available."},
      {DSERR_INVALIDCALL,
       "DirectSound call failed: 88780032\rThis call is not valid for the current state of this "
       "object"},
      {DSERR_PRIOLEVELNEEDED,
       "DirectSound call failed: 88780046\rThe caller does not have the priority level required "
       "for the function to succeed."},
      {DSERR_BADFORMAT,
       "DirectSound call failed: 88780064\rThe specified WAVE format is not supported"},
      {DSERR_NODRIVER, "DirectSound call failed: 88780078\rNo sound driver is available for use"},
      {DSERR_ALREADYINITIALIZED,
       "DirectSound call failed: 88780082\rThis object is already initialized"},
      {DSERR_BUFFERLOST,
       "DirectSound call failed: 88780096\rThe buffer memory has been lost, and must be Restored."},
      {DSERR_OTHERAPPHASPRIO,
       "DirectSound call failed: 887800A0\rAnother app has a higher priority level, preventing "
       "this call from succeeding."},
      {DSERR_UNINITIALIZED,
       "DirectSound call failed: 887800AA\rThe Initialize() member on the Direct Sound Object has "
       "not been called or called successfully before calls to other members."},
      // S_FALSE and other codes outside the table, positive ones included; no leading zeros.
      {1, "DirectSound call failed: 1\rUnrecognized error value."},
      {0x7FFFFFFF, "DirectSound call failed: 7FFFFFFF\rUnrecognized error value."},
      {static_cast<HResult>(0x80000000u),
       "DirectSound call failed: 80000000\rUnrecognized error value."},
      {-1, "DirectSound call failed: FFFFFFFF\rUnrecognized error value."},
      {0xABC, "DirectSound call failed: ABC\rUnrecognized error value."},
  };
  // Codes are shown as unsigned 32-bit values in upper case. Thus -1 appears as FFFFFFFF, while
  // 0xABC stays ABC and is not padded to eight digits.
  for (const Case& c : cases) {
    // The expected text names the row in a failure report, since the rows have no other label.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(FailureText(c.code), c.message);
  }
}

TEST(CheckDSResult, FailuresAreCaughtAsTheirBasesWithTheText) {
  try {
    CheckDSResult(DSERR_BUFFERLOST);
    // Reached only if nothing was raised; without it the test would pass with its checks never
    // run.
    FAIL();
  } catch (const EDirectXError& e) {
    EXPECT_EQ(e.ErrorCode(), DSERR_BUFFERLOST);
    // Reading the text through std::exception shows that handlers knowing only the standard base
    // still get the full message.
    const std::exception& base = e;
    EXPECT_EQ(std::string(base.what()),
              std::string("DirectSound call failed: 88780096\r") +
                  "The buffer memory has been lost, and must be Restored.");
  }
}

}  // namespace
}  // namespace dualtask::sound
