import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// findBy… and waitFor give up after this long; on two busy cores a render that
// takes a few milliseconds alone can take seconds.
configure({ asyncUtilTimeout: 20_000 });

afterEach(() => cleanup());
