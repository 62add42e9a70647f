export type Section = 'my-plugins' | 'browse' | 'settings' | 'support';

export const sections: { id: Section; label: string; title: string }[] = [
  { id: 'my-plugins', label: 'My Plugins', title: 'My Plugins' },
  { id: 'browse', label: 'Browse All', title: 'Browse All Plugins' },
  { id: 'settings', label: 'Settings', title: 'Settings' },
  { id: 'support', label: 'Support', title: 'Support' },
];
