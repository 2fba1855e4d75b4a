#include "support/assistant/MainView.h"

#include "support/BackblazeUploader.h"
#include "support/assistant/ContactSupportModel.h"
#include "support/assistant/ContactSupportView.h"
#include "support/assistant/IncidentInfoView.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

MainView::MainView(SupportAssistantContext context, QWidget* parent)
    : QWidget(parent), mContext(std::move(context)), mColumn(new QVBoxLayout(this)) {
    mServices =
        mContext.services ? mContext.services : std::make_shared<DesktopSupportAssistantServices>(this);
    mContactSupportModel = new ContactSupportModel(mState, mContext.settings, *mServices, this);
    setFixedSize(Width, Height);
    mColumn->setContentsMargins(0, 20, 0, 0);
    mColumn->setSpacing(0);
    auto* logo = new QLabel;
    const QPixmap image(QStringLiteral(":/LogoQuintar"));
    if (image.isNull()) {
        logo->setText(QStringLiteral("QUINTAR"));
        QFont font = logo->font();
        font.setBold(true);
        font.setLetterSpacing(QFont::PercentageSpacing, 130);
        font.setPixelSize(34);
        logo->setFont(font);
    } else {
        logo->setPixmap(image.scaledToHeight(60, Qt::SmoothTransformation));
    }
    logo->setFixedHeight(60);
    logo->setAlignment(Qt::AlignCenter);
    logo->setContentsMargins(0, 0, 0, 3);
    mColumn->addWidget(logo);
    connect(&mState, &SupportAssistantState::supportViewStateChanged, this, &MainView::showPage);
    showPage(mState.supportViewState());
}

MainView::~MainView() {
    // The pages go before the services they use.
    delete mIncidentInfoView.data();
    delete mContactSupportView.data();
}

void MainView::showPage(SupportViewState page) {
    // The page may be the one whose button is being handled: it goes once that is done.
    for (QWidget* old :
         {static_cast<QWidget*>(mIncidentInfoView), static_cast<QWidget*>(mContactSupportView)})
        if (old) {
            old->hide();
            mColumn->removeWidget(old);
            old->deleteLater();
        }
    mIncidentInfoView = nullptr;
    mContactSupportView = nullptr;
    QWidget* shown = nullptr;
    if (page == SupportViewState::contactSupport) {
        mContactSupportView = new ContactSupportView(*mContactSupportModel);
        shown = mContactSupportView;
    } else {
        auto* uploader =
            new BackblazeUploader(mContext.settings.baseDownloadURLString(), mContext.uploadSettings);
        uploader->setRetryDelayMilliseconds(mContext.uploadRetryDelayMilliseconds);
        auto* model =
            new IncidentInfoModel(mState.supportOption(), mContext.makeProfiler, uploader, *mServices);
        mIncidentInfoView = new IncidentInfoView(model, mContext.settings, *mServices, [this] {
            mState.setSupportViewState(SupportViewState::contactSupport);
        });
        shown = mIncidentInfoView;
    }
    mColumn->addWidget(shown, 1);
}
