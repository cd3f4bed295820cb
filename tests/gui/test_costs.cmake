# ctest -j starts the tests of higher COST first, and a fresh build has no
# times of earlier runs to go by: the longest GUI tests are named here so
# that none of them starts last and keeps the whole run waiting.
# (Read by ctest after the discovered tests; a name no longer there is
# passed over.)
set(quilmera_long_gui_tests
    CaptureGui.AnEditDuringItsPageIsKept
    CaptureGui.AStuckVoiceNoteDownloadGivesWayToTheNextNotes
    CaptureGui.WhatCameWhileClosedIsReadAtTheNextStart
    CaptureGui.VoiceNotesLeftQueuedAreFetchedByTheNextDocument
    CaptureGui.WaitsForWhatsAppThenReadsOnItsOwnTimers
    CaptureGui.FirstFullReadStoresTheWholeHistory
    CaptureGui.AKilledAppLeavesNoTranscriptionBehind
    CaptureGui.AMessageFromTheFutureHidesNothingAfterARestart
    CaptureGui.IncrementalPassesLiveMessagesAndHooks
    GtkServices.StoresShareCookiesByIdentifierAndKeepThem
    FollowUpViewOfAFilledStore.DueDateEditorUnderTheMouseAndKeys
    ShellPage.TerminalTabRunsZshStreamsOutputAndEndsOnClose
    ShellPage.KeysStayInTheClickedViewWhenTheWindowComesBack
    NotificationFlood.APageShowsAFewThenItsLatestAndItsNextComesAtOnceEveryOneCountedAndTheLogInBudget
    GtkNotifications.EveryDueReminderReachesTheDesktopOnceAndNoneRefusedIsMarkedShown)
set_tests_properties(${quilmera_long_gui_tests} PROPERTIES COST 100)
