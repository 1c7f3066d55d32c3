// The container's model: the control's own records as rows and its column
// descriptions as columns, and how a cell turns the field at offStruct into text.
//
// The model reads the records in place; it holds no copy. It answers with the rows
// the view was last told of (publishedRows), so that rows inserted or removed
// between two catch-ups cost the view nothing.
#include <QDate>
#include <QTime>
#include <cstring>
#include <optional>

#include "platform/container_internal.h"
#include "platform/control_texts.h"
#include "platform/translation.h"

namespace {

// The field at offset, or nothing when it does not lie inside the record.
template <typename T>
std::optional<T> fieldValue(const MINIRECORDCORE* record, ULONG offset) {
    T value;
    if (!fieldFits(record, offset, sizeof value)) return std::nullopt;
    std::memcpy(&value, reinterpret_cast<const char*>(record) + offset, sizeof value);
    return value;
}

// Finds the runs of one pattern letter outside quoted text: returns the index of
// the first run of `letter` at or after `from`, its length in *length, or -1.
qsizetype findRun(const QString& format, QChar letter, qsizetype from, qsizetype* length) {
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted || i < from || format[i] != letter) continue;
        qsizetype j = i;
        while (j < format.size() && format[j] == letter) ++j;
        *length = j - i;
        return i;
    }
    return -1;
}

// A short date format may give the year in two digits; cells show it in full, so
// that 2028 and 1928 cannot be mistaken for each other.
QString fullYearDateFormat(QString format) {
    qsizetype length = 0;
    for (qsizetype at = findRun(format, u'y', 0, &length); at >= 0;
         at = findRun(format, u'y', at + length, &length)) {
        if (length == 2) {
            format.replace(at, 2, QStringLiteral("yyyy"));
            length = 4;
        }
    }
    return format;
}

// Many short time formats stop at the minutes; a file time without its seconds
// would hide the difference that made a row ">>". Add them after the minutes,
// with the separator the format puts between hours and minutes.
QString timeFormatWithSeconds(QString format) {
    qsizetype length = 0;
    if (findRun(format, u's', 0, &length) >= 0) return format;
    qsizetype minutesLength = 0;
    const qsizetype minutes = findRun(format, u'm', 0, &minutesLength);
    if (minutes < 0) return QStringLiteral("HH:mm:ss");
    QString separator = QStringLiteral(":");
    qsizetype hoursLength = 0;
    qsizetype hours = findRun(format, u'H', 0, &hoursLength);
    if (hours < 0 || hours > minutes) hours = findRun(format, u'h', 0, &hoursLength);
    if (hours >= 0 && hours < minutes && hours + hoursLength < minutes)
        separator = format.mid(hours + hoursLength, minutes - hours - hoursLength);
    if (separator.contains(u'\'')) separator = QStringLiteral(":");
    format.insert(minutes + minutesLength, separator + QStringLiteral("ss"));
    return format;
}

}  // namespace

CellFormats cellFormatsFor(const QLocale& locale) {
    CellFormats f;
    f.locale = locale;
    f.dateFormat = fullYearDateFormat(locale.dateFormat(QLocale::ShortFormat));
    f.timeFormat = timeFormatWithSeconds(locale.timeFormat(QLocale::ShortFormat));
    return f;
}

QString formatCell(const CellFormats& formats, const FIELDINFO* field,
                   const MINIRECORDCORE* record) {
    const ULONG data = field->flData;
    const ULONG offset = field->offStruct;
    if (data & CFA_STRING) {
        const auto text = fieldValue<const char*>(record, offset);
        if (!text || !*text) return QString();
        const auto* cue = static_cast<const FIELDCUE*>(field->pUserData);
        const auto flag = cue ? fieldValue<UCHAR>(record, cue->offFlag) : std::nullopt;
        if (flag && *flag) return visiblePlainText(*text) + QString::fromUtf8(cue->cue);
        return visiblePlainText(*text);
    }
    if (data & CFA_ULONG) {
        const auto number = fieldValue<ULONGLONG>(record, offset);
        return number ? formats.locale.toString(*number) : QString();
    }
    if (data & CFA_DATE) {
        const auto date = fieldValue<CDATE>(record, offset);
        return date ? cellDateText(formats, *date) : QString();
    }
    if (data & CFA_TIME) {
        const auto time = fieldValue<CTIME>(record, offset);
        return time ? cellTimeText(formats, *time) : QString();
    }
    return {};
}

QString cellDateText(const CellFormats& formats, const CDATE& date) {
    const QDate d(date.year, date.month, date.day);
    return d.isValid() ? formats.locale.toString(d, formats.dateFormat) : QString();
}

QString cellTimeText(const CellFormats& formats, const CTIME& time) {
    const QTime t(time.hours, time.minutes, time.seconds);
    return t.isValid() ? formats.locale.toString(t, formats.timeFormat) : QString();
}

Qt::Alignment alignmentOf(ULONG attributes) {
    Qt::Alignment a = Qt::AlignLeft;
    if (attributes & CFA_RIGHT)
        a = Qt::AlignRight;
    else if (attributes & CFA_CENTER)
        a = Qt::AlignHCenter;
    if (attributes & CFA_BOTTOM)
        a |= Qt::AlignBottom;
    else if (attributes & CFA_VCENTER)
        a |= Qt::AlignVCenter;
    else
        a |= Qt::AlignTop;
    return a;
}

ContainerModel::ContainerModel(ContainerState* state, QObject* parent)
    : QAbstractTableModel(parent), state_(state), formats_(cellFormatsFor(QLocale())) {}

int ContainerModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !state_) return 0;
    return int(state_->publishedRows);
}

int ContainerModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !state_) return 0;
    return int(state_->columns.size());
}

MINIRECORDCORE* ContainerModel::recordAt(int row) const {
    if (!state_ || row < 0 || std::size_t(row) >= state_->shownRows()) return nullptr;
    return state_->recordAtRow(std::size_t(row));
}

const FIELDINFO* ContainerModel::fieldAt(int column) const {
    if (!state_ || column < 0 || std::size_t(column) >= state_->columns.size()) return nullptr;
    return state_->columns[std::size_t(column)];
}

QVariant ContainerModel::data(const QModelIndex& index, int role) const {
    const FIELDINFO* field = fieldAt(index.column());
    if (!field) return {};
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(alignmentOf(field->flData));
    if (role != Qt::DisplayRole) return {};
    const MINIRECORDCORE* record = recordAt(index.row());
    return record ? formatCell(formats_, field, record) : QString();
}

QVariant ContainerModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    const FIELDINFO* field = fieldAt(section);
    if (!field) return {};
    if (role == Qt::TextAlignmentRole) {
        // A title without a vertical attribute sits in the middle of the header.
        Qt::Alignment a = alignmentOf(field->flTitle);
        if (!(field->flTitle & (CFA_TOP | CFA_VCENTER | CFA_BOTTOM)))
            a = (a & ~Qt::AlignVertical_Mask) | Qt::AlignVCenter;
        return QVariant::fromValue(a);
    }
    if (role == Qt::DisplayRole)
        return field->pTitleData
                   ? plainText(translateText(static_cast<const char*>(field->pTitleData)))
                   : QString();
    return {};
}

Qt::ItemFlags ContainerModel::flags(const QModelIndex& index) const {
    // Not selectable for Qt: the selection lives in the records.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void ContainerModel::reset() {
    beginResetModel();
    endResetModel();
}

void ContainerModel::titlesChanged() {
    if (state_ && !state_->columns.empty())
        emit headerDataChanged(Qt::Horizontal, 0, int(state_->columns.size()) - 1);
}

void ContainerModel::detach() {
    beginResetModel();
    state_ = nullptr;
    endResetModel();
}

void ContainerModel::refreshFormats() {
    formats_ = cellFormatsFor(QLocale());
}
