// The Settings screen's folder fields and its "Saved" mark. They live above the
// screen, so an edit survives a visit to another section; each load of the
// library puts the folders in effect back into the fields.
import { useCallback, useState } from 'react';
import type { InstallLocations } from '../bridge/types';

export function useSettingsFields() {
  const [vst3Field, setVst3Field] = useState('');
  const [auField, setAuField] = useState('');
  const [saved, setSaved] = useState(false);

  const showLocations = useCallback((locations: InstallLocations) => {
    setVst3Field(locations.vst3[0] ?? '');
    setAuField(locations.au[0] ?? '');
  }, []);

  return { vst3Field, setVst3Field, auField, setAuField, saved, setSaved, showLocations };
}
