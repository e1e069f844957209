// The window program's application object as the top of its error path: what escapes an
// event handler or the start-up is reported once and the program goes on.
#include "ui/application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <new>
#include <stdexcept>

#include "common/errors.h"
#include "common/text.h"
#include "support/session_fixture.h"

namespace kelmora::ui {
namespace {

using Kind = ScriptedDialogs::Kind;

// An object whose event handler fails with the given error.
class Failing : public QObject {
 public:
  explicit Failing(std::exception_ptr error) : error_(std::move(error)) {}
  bool event(QEvent*) override { std::rethrow_exception(error_); }

 private:
  std::exception_ptr error_;
};

class ApplicationTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    app_ = dynamic_cast<Application*>(QCoreApplication::instance());
    ASSERT_NE(app_, nullptr);
    app_->ReportThrough(&session_);
  }
  void TearDown() override {
    if (app_) app_->ReportThrough(nullptr);
  }
  Application* app_ = nullptr;
};

TEST_F(ApplicationTest, ErrorOfAnEventHandlerIsReportedOnce) {
  struct Case {
    std::exception_ptr error;
    const char* text;
  };
  const Case cases[] = {
      {std::make_exception_ptr(RuntimeError(err::kDiskFull, "write of /x")),
       "Error!!!!\r61    Disk full"},
      {std::make_exception_ptr(std::bad_alloc()),
       "Error!!!!\rApplication-defined or object-defined error\rout of memory"},
      {std::make_exception_ptr(std::logic_error("no such row")),
       "Error!!!!\rApplication-defined or object-defined error\rno such row"},
      {std::make_exception_ptr(7),
       "Error!!!!\rApplication-defined or object-defined error\runknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Failing failing(c.error);
    QEvent event(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&failing, &event));
    auto calls = dialogs_.TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, Kind::Message);
    EXPECT_EQ(calls[0].title, "Kelmora");
    EXPECT_EQ(calls[0].text, c.text);
  }
}

TEST_F(ApplicationTest, GuardedWorkReportsInTheSessionsLanguage) {
  session_.Language = "I";
  EXPECT_EQ(app_->Guarded([]() -> int { throw RuntimeError(err::kPathNotFound, "/x"); }), 1);
  auto calls = dialogs_.TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, Utf8ToCp1252("Errore!!!!\r76    Impossibile trovare il percorso"));
  // Work that ends well gives its own result and reports nothing.
  EXPECT_EQ(app_->Guarded([] { return 5; }), 5);
  EXPECT_TRUE(dialogs_.calls().empty());
}

}  // namespace
}  // namespace kelmora::ui
