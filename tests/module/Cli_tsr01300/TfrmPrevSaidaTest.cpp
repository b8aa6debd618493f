#include "ScreenFixture.h"

namespace pstest {

TEST_F(ScreenTest, LeavingTheHeaderReadsFourLists) {
  LoadScope(QStringLiteral("01"), QStringLiteral("15/03/2024"));
  EXPECT_EQ(Column(form->cdsFornForn, QStringLiteral("NMRAZSOCFORN")),
            (QStringList{QStringLiteral("Alfa Comércio Ltda"), QStringLiteral("Beatriz Souza"),
                         QStringLiteral("Casa do Parafuso")}));
}

}  // namespace pstest
