#include "tests/systemd_window/window_on_systemd.h"

#include "win32/seams.h"

#include <QPlainTextEdit>
#include <QRegularExpression>

namespace systemd_window {

Session::Session(const sandbox::Options& options) {
    std::string error;
    sandbox_ = sandbox::Sandbox::up(options, error, unsupported_);
    if (!sandbox_) {
        error_ = QString::fromStdString(error);
        return;
    }
    sandbox_->useBus();
    win32::seams::installMessageBoxHandler([this](const auto& call) { return boxes_.show(call); });
}

Session::~Session() {
    win32::seams::installMessageBoxHandler(nullptr);
    sandbox_.reset();  // down: the manager and every process of its cgroup, by PID
}

Transcript::Transcript(QPlainTextEdit* output) {
    QObject::connect(output, &QPlainTextEdit::textChanged, output,
                     [this, output] { texts_.append(output->toPlainText()); });
}

QString Transcript::operation(const QString& firstLine) const {
    for (qsizetype i = texts_.size() - 1; i >= 0; --i)
        if (texts_[i].startsWith(firstLine))
            return texts_[i];
    return {};
}

QString expectedOperation(const QString& printed, const QString& firstLine, int timeout, const QString& verdict) {
    const auto steps = printed.count(QRegularExpression("^  Remaining: ", QRegularExpression::MultilineOption));
    QString expected = firstLine + "\n";
    for (qsizetype step = 0; step < steps; ++step)
        expected += QString("  Remaining: %1 seconds ...\n").arg(timeout - 0.5 * double(step), 0, 'g', -1);
    return expected + verdict;
}

QStringList report(const QString& name, const QString& description, const QString& state) {
    return {"Information about \"" + name + "\":", "", "Description:", "  " + description, "",
            "Current State:", state, "", "Service Type:", "  Own process", ""};
}

bool highlight(WindowControls& controls, const QString& name) {
    const QAbstractItemModel* names = controls.list->model();
    const auto found = names->match(names->index(0, 0), Qt::DisplayRole, name, 2, Qt::MatchExactly);
    if (found.size() != 1)
        return false;
    controls.list->setCurrentIndex(found.front());
    controls.info->click();  // a fresh report, also where the item was current already
    return true;
}

} // namespace systemd_window
