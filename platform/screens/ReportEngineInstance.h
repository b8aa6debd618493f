#pragma once
// The report engine in force in the process.

#include "screens/IReportEngine.h"
#include "screens/psScreensExport.h"

#include <memory>

namespace ps {

// None until one is installed, and the report commands then say so.
PS_SCREENS_EXPORT IReportEngine* ReportEngine();
PS_SCREENS_EXPORT void SetReportEngine(std::shared_ptr<IReportEngine> engine);

}  // namespace ps
