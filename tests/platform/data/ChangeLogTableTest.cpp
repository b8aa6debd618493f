// The change log on its own: net changes and undo for scripted sequences of posted
// operations on a one-field row list.

#include "QtPrint.h"

#include "data/ChangeLog.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace ps::dataset;

namespace {

struct Rows {
  std::vector<RowPtr> rows;

  explicit Rows(const QStringList& texts) {
    for (const QString& t : texts) rows.push_back(Make(t));
  }
  static RowPtr Make(const QString& text) {
    auto r = std::make_shared<Row>();
    r->v.append(QVariant(text));
    return r;
  }
  QString Text() const {
    QStringList out;
    for (const RowPtr& r : rows) out << r->v[0].toString();
    return out.join(u' ');
  }
};

// Runs a script on the rows the way the dataset posts: "+x@1" inserts x at index 1, "~1=x"
// sets the row at index 1 to x, "-1" deletes the row at index 1, "merge" clears the log.
void Post(ChangeLog& log, Rows& r, const std::vector<std::string>& script) {
  for (const std::string& step : script) {
    const QString s = QString::fromStdString(step);
    if (s == QLatin1String("merge")) {
      log.Clear();
    } else if (s.startsWith(u'+')) {
      const QStringList p = s.mid(1).split(u'@');
      const int at = p[1].toInt();
      RowPtr row = Rows::Make(p[0]);
      r.rows.insert(r.rows.begin() + at, row);
      log.Inserted(row, at);
    } else if (s.startsWith(u'~')) {
      const QStringList p = s.mid(1).split(u'=');
      const RowPtr& row = r.rows[p[0].toInt()];
      Values old = row->v;
      row->v[0] = p[1];
      log.Modified(row, old);
    } else if (s.startsWith(u'-')) {
      const int at = s.mid(1).toInt();
      log.Deleted(r.rows[at], at);
      r.rows.erase(r.rows.begin() + at);
    } else {
      ADD_FAILURE() << "bad step " << step;
    }
  }
}

// "insert x", "modify a>x", "delete a", in the log's order.
QString NetChanges(const ChangeLog& log) {
  QStringList out;
  for (const auto& [key, c] : log.Changes()) {
    switch (c.op) {
      case ChangeLog::Change::Insert:
        out << "insert " + c.row->v[0].toString();
        break;
      case ChangeLog::Change::Modify:
        out << "modify " + c.original[0].toString() + ">" + c.row->v[0].toString();
        break;
      case ChangeLog::Change::Delete:
        out << "delete " + c.original[0].toString();
        break;
    }
  }
  return out.join(QStringLiteral("; "));
}

struct Case {
  std::vector<std::string> script;
  const char* net;        // net changes after the script
  const char* afterUndo;  // the rows after Undo
};

const Case kCases[] = {
    {{"+n@3"}, "insert n", "a b c"},
    {{"+n@1", "~1=m"}, "insert m", "a b c"},
    {{"+n@1", "-1"}, "", "a b c"},
    {{"~0=x"}, "modify a>x", "a b c"},
    {{"~0=x", "~0=y"}, "modify a>y", "a b c"},
    {{"~0=x", "~0=a"}, "", "a b c"},
    {{"~1=x", "~1=b", "~1=y"}, "modify b>y", "a b c"},
    {{"~0=x", "-0"}, "delete a", "a b c"},
    {{"-1"}, "delete b", "a b c"},
    {{"~2=z", "~0=x"}, "modify c>z; modify a>x", "a b c"},
    {{"-0", "-0", "+n@0"}, "delete a; delete b; insert n", "a b c"},
    {{"+n@0", "~1=x", "-2", "~0=m"}, "insert m; modify a>x; delete b", "a b c"},
    {{"-2", "-1", "-0", "+p@0", "+q@1"},
     "delete c; delete b; delete a; insert p; insert q",
     "a b c"},
    {{"~0=x", "merge", "~0=y"}, "modify x>y", "x b c"},
    {{"+n@1", "merge", "-1"}, "delete n", "a n b c"},
    {{"-0", "merge"}, "", "b c"},
};

void PrintTo(const Case& c, std::ostream* os) {
  for (const std::string& s : c.script) *os << s << ' ';
}

class ChangeLogTable : public ::testing::TestWithParam<Case> {};

TEST_P(ChangeLogTable, NetChangesAndUndo) {
  const Case& c = GetParam();
  ChangeLog log;
  Rows r({"a", "b", "c"});
  Post(log, r, c.script);
  EXPECT_EQ(NetChanges(log), QString::fromUtf8(c.net));

  // Undo takes the rows back to the last merge (the start when there is none).
  const bool hadSteps = c.script.back() != "merge";
  EXPECT_EQ(log.Undo(r.rows), hadSteps);
  EXPECT_EQ(r.Text(), QString::fromUtf8(c.afterUndo));
  EXPECT_EQ(log.Count(), 0);
  for (const RowPtr& row : r.rows) EXPECT_EQ(row->changeKey, 0u);

  // A second undo has nothing left to do.
  EXPECT_FALSE(log.Undo(r.rows));
  EXPECT_EQ(r.Text(), QString::fromUtf8(c.afterUndo));
}

INSTANTIATE_TEST_SUITE_P(Scripts, ChangeLogTable, ::testing::ValuesIn(kCases));

TEST(ChangeLogUndo, RestoresTheSameRowObjects) {
  ChangeLog log;
  Rows r({"a", "b", "c"});
  const std::vector<RowPtr> before = r.rows;
  Post(log, r, {"~1=x", "-0", "+n@1", "-2", "~0=y"});
  ASSERT_TRUE(log.Undo(r.rows));
  EXPECT_EQ(r.rows, before);  // pointers: a restored row is the one that was deleted
  EXPECT_EQ(r.Text(), "a b c");
}

TEST(ChangeLogClear, MakesTheCurrentValuesTheOriginals) {
  ChangeLog log;
  Rows r({"a", "b", "c"});
  Post(log, r, {"~0=x", "+n@3", "-1"});
  ASSERT_EQ(log.Count(), 3);
  log.Clear();
  EXPECT_EQ(log.Count(), 0);
  for (const RowPtr& row : r.rows) EXPECT_EQ(row->changeKey, 0u);
  Post(log, r, {"~0=a"});
  EXPECT_EQ(NetChanges(log), "modify x>a");
}

}  // namespace
