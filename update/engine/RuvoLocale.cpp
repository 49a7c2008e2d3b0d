/*
 * Maps each user-facing text of the update feature to a translation key and an English default.
 * Every accessor forwards its fixed key and default to Lookup. Lookup asks
 * QCoreApplication::translate in the "RuvoLocale" context, with the key as the source text, and
 * falls back to the default when the key comes back unchanged. No state is kept here: each result
 * follows whatever translators the application has installed at the moment of the call. A text
 * fetched earlier is an independent QString and does not change when translators change later.
 */
#include "update/engine/RuvoLocale.h"

#include <QCoreApplication>

namespace RuvoLocale {

// Example: with no translator installed, Lookup("RuvoLocale.kStopButton", "Stop") gets the key
// back from translate, sees it match and returns "Stop". With a translator that maps that key, the
// mapped text is returned and englishDefault is ignored.
QString Lookup(const char *key, const QString &englishDefault, const QString &language)
{
    // The application's translations (QTranslator) hold the languages; Qt picks
    // the installed one, which is the user's. Without one the key comes back.
    Q_UNUSED(language);
    // The key is the source text, so a translation file lists each entry under the "RuvoLocale"
    // context with the dotted key as its source, not the English sentence. Qt hands back the
    // source text itself when no installed translator gives a non-empty translation.
    const QString found = QCoreApplication::translate("RuvoLocale", key);
    // Because of this comparison the key never reaches the user: a missing, empty or key-identical
    // translation all yield englishDefault.
    return found == QLatin1String(key) ? englishDefault : found;
}

QString kBadDownloadMessage(const QString &language)
{
    // Every accessor below has this form: a fixed key literal and a fixed default, with language
    // passed on to Lookup, where it does not change the result.
    return Lookup("RuvoLocale.kBadDownloadMessage", QStringLiteral("The downloaded file appears to be corrupted."), language);
}

QString kBinaryInfoInvalidReason(const QString &language)
{
    return Lookup("RuvoLocale.kBinaryInfoInvalidReason", QStringLiteral("Binary information is not valid"), language);
}

QString kCancelButton(const QString &language)
{
    // The "&" marks the next letter as the keyboard shortcut when Qt shows this text on a button
    // or menu; a translation without an "&" gets no shortcut letter.
    return Lookup("RuvoLocale.kCancelButton", QStringLiteral("&Cancel"), language);
}

QString kCannotSkipVersionsMessage(const QString &language)
{
    // Nothing here checks that a translation keeps the "<<Version>>" token, so a translation that
    // drops it is returned without it all the same.
    return Lookup("RuvoLocale.kCannotSkipVersionsMessage", QStringLiteral("You cannot skip versions until you have updated to version <<Version>> or beyond."), language);
}

QString kChoose64bitMessage(const QString &language)
{
    return Lookup("RuvoLocale.kChoose64bitMessage", QStringLiteral("The update is only available as 64-bit. Proceed?"), language);
}

QString kChooseBetweenBitsMessage(const QString &language)
{
    return Lookup("RuvoLocale.kChooseBetweenBitsMessage", QStringLiteral("This update is also available as 64-bit. Which would you prefer?"), language);
}

QString kCurrenlyUsing32bitMessage(const QString &language)
{
    // The key keeps this function's spelling, "kCurrenlyUsing32bitMessage", so a translation entry
    // must use that exact spelling to be found.
    return Lookup("RuvoLocale.kCurrenlyUsing32bitMessage", QStringLiteral("You are currently using the 32-bit version."), language);
}

QString kDownloadingMessage(const QString &language)
{
    return Lookup("RuvoLocale.kDownloadingMessage", QStringLiteral("Downloading..."), language);
}

QString kDryRunMessage(const QString &language)
{
    return Lookup("RuvoLocale.kDryRunMessage", QStringLiteral("(Dry run, not really installing)"), language);
}

QString kErrorBadUpdateData(const QString &language)
{
    return Lookup("RuvoLocale.kErrorBadUpdateData", QStringLiteral("The update data cannot be read."), language);
}

QString kErrorIncorrectPacketMarker(const QString &language)
{
    return Lookup("RuvoLocale.kErrorIncorrectPacketMarker", QStringLiteral("The update packet signature marker was incorrect."), language);
}

QString kErrorIncorrectPacketSignature(const QString &language)
{
    return Lookup("RuvoLocale.kErrorIncorrectPacketSignature", QStringLiteral("The RSA signature of the update packet cannot be verified."), language);
}

QString kErrorNoUpdateData(const QString &language)
{
    return Lookup("RuvoLocale.kErrorNoUpdateData", QStringLiteral("No update data was available."), language);
}

QString kErrorOccurredMessage(const QString &language)
{
    return Lookup("RuvoLocale.kErrorOccurredMessage", QStringLiteral("An error has occurred. Would you like to try again now or later?"), language);
}

QString kExplain64bitMessage(const QString &language)
{
    return Lookup("RuvoLocale.kExplain64bitMessage", QStringLiteral("Your system may not be able to run the 64-bit version. If you’re not sure, do not select it."), language);
}

QString kGenericErrorMessage(const QString &language)
{
    return Lookup("RuvoLocale.kGenericErrorMessage", QStringLiteral("An error has occurred."), language);
}

QString kInstallButton(const QString &language)
{
    return Lookup("RuvoLocale.kInstallButton", QStringLiteral("Install Update"), language);
}

QString kLaterButton(const QString &language)
{
    return Lookup("RuvoLocale.kLaterButton", QStringLiteral("Later"), language);
}

QString kMainNotice(const QString &language)
{
    return Lookup("RuvoLocale.kMainNotice", QStringLiteral("A new version of <<AppName>> is available!"), language);
}

QString kMissingAppNameReason(const QString &language)
{
    return Lookup("RuvoLocale.kMissingAppNameReason", QStringLiteral("Missing app name"), language);
}

QString kMissingReason(const QString &language)
{
    return Lookup("RuvoLocale.kMissingReason", QStringLiteral("Missing"), language);
}

QString kNoUpdateInfoMessage(const QString &language)
{
    return Lookup("RuvoLocale.kNoUpdateInfoMessage", QStringLiteral("NO UPDATE INFORMATION"), language);
}

QString kPaymentRequiredMessage(const QString &language)
{
    return Lookup("RuvoLocale.kPaymentRequiredMessage", QStringLiteral("This update is not free and will require payment. Proceed anyway?"), language);
}

QString kProceedButton(const QString &language)
{
    return Lookup("RuvoLocale.kProceedButton", QStringLiteral("Proceed"), language);
}

QString kProcessingFileMessage(const QString &language)
{
    return Lookup("RuvoLocale.kProcessingFileMessage", QStringLiteral("Processing file..."), language);
}

QString kQuitButton(const QString &language)
{
    // In a Qt button label "&&" shows as one literal "&", so the visible default reads "Quit &
    // Install" with no shortcut letter.
    return Lookup("RuvoLocale.kQuitButton", QStringLiteral("Quit && Install"), language);
}

QString kReadyMessage(const QString &language)
{
    return Lookup("RuvoLocale.kReadyMessage", QStringLiteral("Ready to install"), language);
}

QString kReleaseNotesLabel(const QString &language)
{
    return Lookup("RuvoLocale.kReleaseNotesLabel", QStringLiteral("Release Notes:"), language);
}

QString kRemindMeLaterButton(const QString &language)
{
    return Lookup("RuvoLocale.kRemindMeLaterButton", QStringLiteral("Remind Me Later"), language);
}

QString kSecondaryNoticeMultiple(const QString &language)
{
    // Unlike kSecondaryNoticeOne, this text carries only "<<ThisVersion>>"; no new version is
    // named because the text speaks of several updates.
    return Lookup("RuvoLocale.kSecondaryNoticeMultiple", QStringLiteral("You have version <<ThisVersion>> and there are multiple updates available. Install one?"), language);
}

QString kSecondaryNoticeOne(const QString &language)
{
    return Lookup("RuvoLocale.kSecondaryNoticeOne", QStringLiteral("You have version <<ThisVersion>>. Would you like to install version <<NewVersion>>?"), language);
}

QString kSkipVersionButton(const QString &language)
{
    return Lookup("RuvoLocale.kSkipVersionButton", QStringLiteral("Skip Version"), language);
}

QString kStopButton(const QString &language)
{
    return Lookup("RuvoLocale.kStopButton", QStringLiteral("Stop"), language);
}

QString kThisApplication(const QString &language)
{
    return Lookup("RuvoLocale.kThisApplication", QStringLiteral("this application"), language);
}

QString kTimedOutMessage(const QString &language)
{
    return Lookup("RuvoLocale.kTimedOutMessage", QStringLiteral("The operation has timed out."), language);
}

QString kTryAgainButton(const QString &language)
{
    return Lookup("RuvoLocale.kTryAgainButton", QStringLiteral("Try Again"), language);
}

QString kTryLaterButton(const QString &language)
{
    return Lookup("RuvoLocale.kTryLaterButton", QStringLiteral("Try Later"), language);
}

QString kUse32bitLabel(const QString &language)
{
    // This label and kUse64bitLabel carry no "&", unlike kCancelButton, so their defaults give
    // them no shortcut letter.
    return Lookup("RuvoLocale.kUse32bitLabel", QStringLiteral("Stay With 32-bit"), language);
}

QString kUse64bitLabel(const QString &language)
{
    return Lookup("RuvoLocale.kUse64bitLabel", QStringLiteral("Switch To 64-bit"), language);
}

QString kVersionMustBeInFormReason(const QString &language)
{
    // The default names no forms and ends without a colon; the forms themselves are not part of
    // this text.
    return Lookup("RuvoLocale.kVersionMustBeInFormReason", QStringLiteral("Version must be in one of these forms"), language);
}

QString kVersionsLabel(const QString &language)
{
    return Lookup("RuvoLocale.kVersionsLabel", QStringLiteral("Available Versions:"), language);
}

QString kWindowTitle(const QString &language)
{
    return Lookup("RuvoLocale.kWindowTitle", QStringLiteral("Update Available"), language);
}

QString kArchiveAmbiguousReason(const QString &language)
{
    return Lookup("RuvoLocale.kArchiveAmbiguousReason", QStringLiteral("The update archive can be read in more than one way."), language);
}

QString kArchiveUnreadableReason(const QString &language)
{
    return Lookup("RuvoLocale.kArchiveUnreadableReason", QStringLiteral("The update archive cannot be read."), language);
}

QString kControlCharacterReason(const QString &language)
{
    // The name sits between typographic quotes “ ” in the default; a translation may use its own
    // quote marks, since Lookup returns the translator's text as it stands.
    return Lookup("RuvoLocale.kControlCharacterReason", QStringLiteral("The update holds an item whose name contains a control character: “<<Name>>”."), language);
}

QString kDuplicateItemReason(const QString &language)
{
    return Lookup("RuvoLocale.kDuplicateItemReason", QStringLiteral("The update holds more than one item named “<<Name>>”."), language);
}

QString kExecutableNameReason(const QString &language)
{
    return Lookup("RuvoLocale.kExecutableNameReason", QStringLiteral("The executable name “<<Name>>” is not a plain file name."), language);
}

QString kItemOutsideReason(const QString &language)
{
    // This one is about where an item itself would land ("outside its folder"); kLinkOutsideReason
    // is about where a link points ("outside the application").
    return Lookup("RuvoLocale.kItemOutsideReason", QStringLiteral("The update holds an item that would be placed outside its folder: “<<Name>>”."), language);
}

QString kItemUnpackedOtherwiseReason(const QString &language)
{
    // This text speaks of an item as it would be unpacked ("would not be"), while
    // kUnpackedDiffersReason speaks of the result after unpacking ("was unpacked").
    return Lookup("RuvoLocale.kItemUnpackedOtherwiseReason", QStringLiteral("The update holds an item that would not be unpacked as listed: “<<Name>>”."), language);
}

QString kItemUnreadableReason(const QString &language)
{
    return Lookup("RuvoLocale.kItemUnreadableReason", QStringLiteral("The update holds an item that cannot be examined: “<<Name>>”."), language);
}

QString kItemThroughLinkReason(const QString &language)
{
    return Lookup("RuvoLocale.kItemThroughLinkReason", QStringLiteral("The update holds an item that would be placed through a link: “<<Name>>”."), language);
}

QString kLinkOutsideReason(const QString &language)
{
    return Lookup("RuvoLocale.kLinkOutsideReason", QStringLiteral("The update holds a link that points outside the application: “<<Name>>”."), language);
}

QString kMissingExecutableReason(const QString &language)
{
    return Lookup("RuvoLocale.kMissingExecutableReason", QStringLiteral("The update holds no executable “<<Name>>”."), language);
}

QString kNameEncodingReason(const QString &language)
{
    return Lookup("RuvoLocale.kNameEncodingReason", QStringLiteral("The update holds an item whose name is not valid UTF-8: “<<Name>>”."), language);
}

QString kNoApplicationReason(const QString &language)
{
    return Lookup("RuvoLocale.kNoApplicationReason", QStringLiteral("The update holds no application folder."), language);
}

QString kNotExecutableReason(const QString &language)
{
    return Lookup("RuvoLocale.kNotExecutableReason", QStringLiteral("“<<Name>>” in the update is not an executable file."), language);
}

QString kTooManyItemsReason(const QString &language)
{
    // Here "<<Limit>>" is a count of items following "more than"; kUnpackTooLargeReason uses the
    // same token for a size.
    return Lookup("RuvoLocale.kTooManyItemsReason", QStringLiteral("The update holds more than <<Limit>> items."), language);
}

QString kTwoNamesReason(const QString &language)
{
    return Lookup("RuvoLocale.kTwoNamesReason", QStringLiteral("The update holds an item with two different names: “<<Name>>”."), language);
}

QString kUnpackFailedReason(const QString &language)
{
    return Lookup("RuvoLocale.kUnpackFailedReason", QStringLiteral("The update archive could not be unpacked."), language);
}

QString kUnpackedDiffersReason(const QString &language)
{
    return Lookup("RuvoLocale.kUnpackedDiffersReason", QStringLiteral("What was unpacked differs from the update’s list of contents: “<<Name>>”."), language);
}

QString kUnpackNoSpaceReason(const QString &language)
{
    // This covers room to unpack the update; kErrorNotEnoughDiskSpace covers room for the download
    // itself, under a key of its own.
    return Lookup("RuvoLocale.kUnpackNoSpaceReason", QStringLiteral("There is not enough free disk space to unpack the update."), language);
}

QString kUnpackTooLargeReason(const QString &language)
{
    // Example: with "<<Limit>>" replaced by "4 GiB", the default reads "more than the 4 GiB
    // allowed once unpacked".
    return Lookup("RuvoLocale.kUnpackTooLargeReason", QStringLiteral("The update would take more than the <<Limit>> allowed once unpacked."), language);
}

QString kCompressFailedReason(const QString &language)
{
    // The only text in this list about making an archive rather than reading or unpacking one.
    return Lookup("RuvoLocale.kCompressFailedReason", QStringLiteral("The archive could not be made."), language);
}

QString kErrorReplyTooLarge(const QString &language)
{
    // Example: with "<<Limit>>" replaced by "4 MiB", the default reads "The server sent more than
    // the 4 MiB allowed for this transfer."
    return Lookup("RuvoLocale.kErrorReplyTooLarge", QStringLiteral("The server sent more than the <<Limit>> allowed for this transfer."), language);
}

QString kErrorNotEnoughDiskSpace(const QString &language)
{
    return Lookup("RuvoLocale.kErrorNotEnoughDiskSpace", QStringLiteral("There is not enough free disk space for the download."), language);
}

QString kErrorOnlyHttps(const QString &language)
{
    // The address follows a colon without quotes, so the token ends the default; a translation may
    // put it anywhere, as Lookup does not look at placeholders.
    return Lookup("RuvoLocale.kErrorOnlyHttps", QStringLiteral("Only https addresses can be fetched: <<Address>>"), language);
}

QString kReleaseNotesNotShownMessage(const QString &language)
{
    // No placeholder: the text says only that the notes are not shown, not why.
    return Lookup("RuvoLocale.kReleaseNotesNotShownMessage", QStringLiteral("These release notes cannot be shown here."), language);
}

} // namespace RuvoLocale
