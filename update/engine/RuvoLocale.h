#pragma once

#include <QString>

// Every user text of the update feature, each looked up under the key
// "RuvoLocale." + its name with its English default. An empty language asks
// for the user's current language. Placeholders ("<<AppName>>",
// "<<ThisVersion>>", "<<NewVersion>>", "<<Version>>", "<<Name>>") come back
// unchanged.
namespace RuvoLocale {

// The localized text stored under key, or the English default when there is none.
QString Lookup(const char *key, const QString &englishDefault, const QString &language = {});

QString kBadDownloadMessage(const QString &language = {});
QString kBinaryInfoInvalidReason(const QString &language = {});
QString kCancelButton(const QString &language = {});
QString kCannotSkipVersionsMessage(const QString &language = {});
QString kChoose64bitMessage(const QString &language = {});
QString kChooseBetweenBitsMessage(const QString &language = {});
QString kCurrenlyUsing32bitMessage(const QString &language = {});
QString kDownloadingMessage(const QString &language = {});
QString kDryRunMessage(const QString &language = {});
QString kErrorBadUpdateData(const QString &language = {});
QString kErrorIncorrectPacketMarker(const QString &language = {});
QString kErrorIncorrectPacketSignature(const QString &language = {});
QString kErrorNoUpdateData(const QString &language = {});
QString kErrorOccurredMessage(const QString &language = {});
QString kExplain64bitMessage(const QString &language = {});
QString kGenericErrorMessage(const QString &language = {});
QString kInstallButton(const QString &language = {});
QString kLaterButton(const QString &language = {});
QString kMainNotice(const QString &language = {});
QString kMissingAppNameReason(const QString &language = {});
QString kMissingReason(const QString &language = {});
QString kNoUpdateInfoMessage(const QString &language = {});
QString kPaymentRequiredMessage(const QString &language = {});
QString kProceedButton(const QString &language = {});
QString kProcessingFileMessage(const QString &language = {});
QString kQuitButton(const QString &language = {});
QString kReadyMessage(const QString &language = {});
QString kReleaseNotesLabel(const QString &language = {});
QString kRemindMeLaterButton(const QString &language = {});
QString kSecondaryNoticeMultiple(const QString &language = {});
QString kSecondaryNoticeOne(const QString &language = {});
QString kSkipVersionButton(const QString &language = {});
QString kStopButton(const QString &language = {});
QString kThisApplication(const QString &language = {});
QString kTimedOutMessage(const QString &language = {});
QString kTryAgainButton(const QString &language = {});
QString kTryLaterButton(const QString &language = {});
QString kUse32bitLabel(const QString &language = {});
QString kUse64bitLabel(const QString &language = {});
QString kVersionMustBeInFormReason(const QString &language = {});
QString kVersionsLabel(const QString &language = {});
QString kWindowTitle(const QString &language = {});

// Reasons why a downloaded update is refused, shown under
// kGenericErrorMessage; "<<Name>>" is the item concerned, "<<Limit>>" a
// bound (a size such as "4 GiB", or a number of items).
QString kArchiveAmbiguousReason(const QString &language = {});
QString kArchiveUnreadableReason(const QString &language = {});
QString kControlCharacterReason(const QString &language = {});
QString kDuplicateItemReason(const QString &language = {});
QString kExecutableNameReason(const QString &language = {});
QString kItemOutsideReason(const QString &language = {});
QString kItemUnpackedOtherwiseReason(const QString &language = {});
QString kItemUnreadableReason(const QString &language = {});
QString kItemThroughLinkReason(const QString &language = {});
QString kLinkOutsideReason(const QString &language = {});
QString kMissingExecutableReason(const QString &language = {});
QString kNameEncodingReason(const QString &language = {});
QString kNoApplicationReason(const QString &language = {});
QString kNotExecutableReason(const QString &language = {});
QString kTooManyItemsReason(const QString &language = {});
QString kTwoNamesReason(const QString &language = {});
QString kUnpackFailedReason(const QString &language = {});
QString kUnpackedDiffersReason(const QString &language = {});
QString kUnpackNoSpaceReason(const QString &language = {});
QString kUnpackTooLargeReason(const QString &language = {});
// Why packing an archive failed.
QString kCompressFailedReason(const QString &language = {});

// Transfers that pass their limit ("<<Limit>>" is a size such as "4 MiB").
QString kErrorReplyTooLarge(const QString &language = {});
QString kErrorNotEnoughDiskSpace(const QString &language = {});
// A transfer asked of an address that is not https ("<<Address>>" is the
// address without its credentials).
QString kErrorOnlyHttps(const QString &language = {});

// What the release notes view shows of notes that cost too much to show,
// even as their plain text.
QString kReleaseNotesNotShownMessage(const QString &language = {});

} // namespace RuvoLocale
