import { setLoggerProduction } from '../../src/utils/logger';

// Tests read the logs through spies; keep the console quiet otherwise.
setLoggerProduction(true);
