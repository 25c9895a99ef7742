// Chart colours of the statistics screen.
export const palette = {
  done: '#3987e5',
  run: '#d95926',
  stages: ['#86b6ef', '#3987e5', '#184f95'],
  meter: '#3987e5',
  meterTrack: '#0d366b',
  good: '#0ca30c',
  warning: '#fab219',
  serious: '#ec835a',
  critical: '#d03b3b',
  neutral: '#8c8c8c',
} as const;
