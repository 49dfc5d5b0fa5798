/*
 * Records each text of the output area as it changes and builds the texts that tests compare it
 * with. The expected countdown is fitted to what was printed, since the number of steps may vary.
 */
#include "tests/support/common/window_text.h"

Transcript::Transcript(QPlainTextEdit* output) {
    // The connection ends with `output`, not with this object, so the Transcript must live as long
    // as the text can change.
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
    QString expected = firstLine + "\n";
    // With a timeout of 2, the verdict is tried after no line, then after "2", "1.5" and "1"; step
    // 3 returns without comparing further.
    for (int step = 0;; ++step) {
        if (printed == expected + verdict)
            return printed;
        if (step == 2 * timeout - 1)
            return expected + verdict;  // none fits: the longest countdown that the timeout allows
        expected += QString("  Remaining: %1 seconds ...\n").arg(timeout - 0.5 * step, 0, 'g', -1);
    }
}

QStringList report(const QString& name, const QString& description, const QString& state, const QString& type) {
    return {"Information about \"" + name + "\":", "", "Description:", "  " + description, "",
            "Current State:", state, "", "Service Type:", type, ""};
}

bool highlight(WindowControls& controls, const QString& name) {
    const QAbstractItemModel* names = controls.list->model();
    // Asking for up to two hits lets a name listed twice fail instead of passing as found.
    const auto found = names->match(names->index(0, 0), Qt::DisplayRole, name, 2, Qt::MatchExactly);
    if (found.size() != 1)
        return false;
    controls.list->setCurrentIndex(found.front());
    controls.info->click();  // a fresh report, also where the item was current already
    return true;
}
