// A data packet's JSON text, read into a dataset: refused with EDatabaseError or loaded,
// never a crash.

#include "common/Exceptions.h"
#include "data/TClientDataSet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ps::TClientDataSet ds;
  try {
    ds.LoadFromJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (ds.First(); !ds.Eof(); ds.Next()) {
    }
    (void)ds.DataPacket();
  } catch (const ps::EPsError&) {
  }
  return 0;
}
