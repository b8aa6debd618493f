// The report engine in force in the process.

#include "screens/ReportEngineInstance.h"

namespace ps {

namespace {
std::shared_ptr<IReportEngine>& engine() {
  static std::shared_ptr<IReportEngine> instance;
  return instance;
}
}  // namespace

IReportEngine* ReportEngine() {
  return engine().get();
}

void SetReportEngine(std::shared_ptr<IReportEngine> e) {
  engine() = std::move(e);
}

}  // namespace ps
