// The report designer dialog: the query parameters asked of the report screen.

#include "screens/TReportDesignerDialog.h"

namespace ps {

TReportDesignerDialog::TReportDesignerDialog(QObject* parent, const QString& name)
    : QObject(parent) {
  setObjectName(name);
}

bool TReportDesignerDialog::ExistParam(const TReportParams& params, const QString& name) const {
  return params.Contains(name);
}

void TReportDesignerDialog::GetQueryParams(TReportParams& params) {
  bool handled = false;
  if (BeforeGetQueryParams) BeforeGetQueryParams(params, handled);
}

}  // namespace ps
