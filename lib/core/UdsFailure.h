#pragma once
// Why the last failure happened, noted where it arises (transport, server answer, device, database), so
// a console front end can give scripts one exit code per cause. The window does not need it: its boxes
// say why to a person.
enum TdsFailureCause : int {
    fcNone = 0,
    fcServer,  // the server answered with a refusal
    fcNetwork, // the server was not reached or its answer not received
    fcDevice,  // card reader, tax IC card or tax disk
    fcData,    // the installation's databases, settings or files
    fcRights,  // the user's rights refused the action
};

class TdsFailure {
public:
    static void Note(TdsFailureCause cause);
    // Clears the note when it is cause (a later success of the same kind makes it stale).
    static void Recovered(TdsFailureCause cause);
    static TdsFailureCause Last();
    static void Clear();
};
