/** The welcome flow's delays, in milliseconds. */
export const CASCADE_INITIAL_DELAY_MS = 200;
export const CASCADE_INTERVAL_MS = 420;
export const INTRO_EXIT_STEP_MS = 100;
export const INTRO_EXIT_DURATION_MS = 400;
export const EXIT_WAIT_FALLBACK_MS = 700;
export const PRIVACY_BLOCK_MS = 720;
export const NEXT_BOUNCE_DELAY_MS = 2500;
export const STEP_ENTERING_MS = 400;

export const cascadeDelay = (index: number) => CASCADE_INITIAL_DELAY_MS + CASCADE_INTERVAL_MS * index;
export const exitDuration = (lines: number) => Math.max(0, lines - 1) * INTRO_EXIT_STEP_MS + INTRO_EXIT_DURATION_MS;
/** Until the last of the privacy page's three blocks has entered. */
export const privacyEnterMs = cascadeDelay(2) + PRIVACY_BLOCK_MS;

export const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
