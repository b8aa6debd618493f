// A data packet's JSON text, read into a dataset that declares a field of every type, as
// the screens' datasets do: refused with EDatabaseError or loaded, never a crash. A loaded
// packet is walked, each row changed and deleted through the change log, and written back.

#include "common/Exceptions.h"
#include "data/TClientDataSet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ps::TClientDataSet ds;
  ds.AddField(QStringLiteral("S"), ps::TFieldType::ftString, 20);
  ds.AddField(QStringLiteral("D"), ps::TFieldType::ftDateTime);
  ds.AddField(QStringLiteral("F"), ps::TFieldType::ftFloat);
  ds.AddField(QStringLiteral("I"), ps::TFieldType::ftInteger);
  try {
    ds.LoadFromJson(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (ds.First(); !ds.Eof(); ds.Next()) {
      for (const char* name : {"S", "D", "F", "I"})
        (void)ds.FieldByName(QLatin1String(name)).AsString();
      ds.Edit();
      ds.FieldByName(QStringLiteral("F"))
          .SetAsFloat(ds.FieldByName(QStringLiteral("F")).AsFloat() + 1);
      ds.Post();
    }
    (void)ds.Delta();
    if (!ds.IsEmpty()) {
      ds.First();
      ds.Delete();
    }
    (void)ds.Delta();
    ds.CancelUpdates();
    (void)ds.DataPacket();
  } catch (const ps::EPsError&) {
  }
  return 0;
}
