#include "support/assistant/NextStepsView.h"

#include "support/assistant/CopyButton.h"
#include "support/assistant/CustomButton.h"
#include "support/assistant/SymbolImage.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QLabel* bodyText(const QString& markdown, SupportAssistantServices& services) {
    auto* label = new QLabel(markdown);
    label->setTextFormat(Qt::MarkdownText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    font.setPointSizeF(15 * 0.75 + 1);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [&services](const QString& link) { services.openURL(QUrl(link)); });
    return label;
}

// Paths and reasons as they are: plain text the user can select and copy.
QLabel* selectableText(const QString& text, const QString& objectName) {
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}
} // namespace

NextStepsView::NextStepsView(std::unique_ptr<NextStepsModel> model, SupportAssistantServices& services,
                             QWidget* parent)
    : QWidget(parent), mModel(std::move(model)) {
    // The window has a fixed size and the texts do not (a list of files left out, a long path): what
    // does not fit scrolls instead of being cut.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    mScrollArea = new QScrollArea;
    mScrollArea->setFrameShape(QFrame::NoFrame);
    mScrollArea->setWidgetResizable(true);
    mScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScrollArea->viewport()->setAutoFillBackground(false);
    outer->addWidget(mScrollArea);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    mScrollArea->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(35);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch();
    auto* symbol = new QLabel;
    symbol->setPixmap(SymbolImage::icon(mModel->symbolName()).pixmap(60, 60));
    symbol->setAlignment(Qt::AlignHCenter);
    column->addWidget(symbol);
    auto* title = new QLabel(mModel->title());
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("title"));
    column->addWidget(title);

    if (const auto block = mModel->textBlock()) {
        auto* texts = new QVBoxLayout;
        texts->setSpacing(12);
        if (!block->savedPath.isEmpty()) {
            texts->addWidget(bodyText(QStringLiteral("Your logs have been saved at:"), services));
            texts->addWidget(selectableText(block->savedPath, QStringLiteral("savedPath")));
        }
        if (!block->text.isEmpty())
            texts->addWidget(bodyText(block->text, services));
        if (block->copyButton) {
            mCopyButton = new CopyButton(mModel->linkText());
            texts->addWidget(mCopyButton, 0, Qt::AlignHCenter);
        }
        if (!block->secondText.isEmpty())
            texts->addWidget(bodyText(block->secondText, services));
        if (!block->leftOutText.isEmpty())
            texts->addWidget(selectableText(block->leftOutText, QStringLiteral("leftOut")));
        column->addLayout(texts);
    }
    if (const auto spec = mModel->button()) {
        mButton = new CustomButton(spec->symbol, 14, spec->title, {220, 40, false});
        const NextStepsModel::Action action = spec->action;
        connect(mButton, &CustomButton::clicked, this, [this, action] { mModel->perform(action); });
        column->addWidget(mButton, 0, Qt::AlignHCenter);
    }
    column->addStretch();
}

NextStepsView::~NextStepsView() = default;

void NextStepsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    mModel->openTicketFormOnAppear();
}
