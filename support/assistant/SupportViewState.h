// The small values the assistant's pages pass between them: the page shown, the path chosen on the first
// page and the ticket action. Plain values, main thread.
#pragma once

enum class SupportViewState { contactSupport = 0, incidentInfo = 1 };

enum class SupportOption { contactSupport = 0, collectLogs = 1 };

enum class ContactSupportOption { updateTicket = 0, newTicket = 1 };
