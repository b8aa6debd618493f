// Check digits of Brazilian tax ids (modulo 11).

#include "server/TaxIds.h"

namespace ps::server {

namespace {

// Completes CPF and CNPJ numbers with two check digits, the second computed over the first as
// well, so their order matters.
int Mod11Digit(const QString& digits, int firstWeight, int wrapAt) {
  int sum = 0;
  int w = firstWeight;
  for (QChar c : digits) {
    sum += c.digitValue() * w;
    w = w == 2 ? wrapAt : w - 1;
  }
  const int r = sum % 11;
  // Remainders 0 and 1 would give 11 and 10, which are not single digits.
  return r < 2 ? 0 : 11 - r;
}

}  // namespace

QString CompleteCpf(const QString& nine) {
  QString s = nine;
  s += QString::number(Mod11Digit(s, 10, 10));
  s += QString::number(Mod11Digit(s, 11, 11));
  return s;
}

QString CompleteCnpj(const QString& twelve) {
  QString s = twelve;
  // Weights run 5 to 2, then 9 to 2.
  s += QString::number(Mod11Digit(s, 5, 9));
  s += QString::number(Mod11Digit(s, 6, 9));
  return s;
}

}  // namespace ps::server
