/*
 * Enters a run's three scopes through member construction alone.
 */
#include "run_context.h"

// Built in declaration order, so destruction leaves them in reverse.
RunContextScope::RunContextScope(RunContext& context)
    : messages(context.messages), inputs(context.inputs), cleanup(context.cleanup) {}
